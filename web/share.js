// What the page gives away: the link that plays a run again (from the run's seed, its clock and
// its input log) and the current frame as an indexed PNG file.
import { encodeIndexedPng } from './png.js';

// Longer addresses are cut short by some browsers, servers and chat programs.
const longestLink = 8000;

// The page's query as the page reads it: %XX decoded, + standing for itself.
function queryPairs(search) {
  return search.replace(/^\?/, '').split('&').filter((pair) => pair !== '')
    .map((pair) => {
      const equals = pair.indexOf('=');
      const name = equals < 0 ? pair : pair.slice(0, equals);
      const value = equals < 0 ? '' : pair.slice(equals + 1);
      return [decodeURIComponent(name), decodeURIComponent(value)];
    });
}

function encodeValue(value) {
  return encodeURIComponent(value).replace(/%2C/g, ',').replace(/%3A/g, ':').replace(/%2B/g, '+');
}

// The address of this page with the run's seed, the machine clock and its keys: the query's own
// scripted keys, then the input log (which holds whatever an earlier link replayed). run:
// {log, seed, machineClock}. Returns {link} or {error}.
export function shareLink(address, run) {
  if (!run.machineClock) {
    return {
      error: 'mode13: a run under the real clock cannot be played again; use clock=machine',
    };
  }
  const kept = [];
  let scripted = [];
  for (const [name, value] of queryPairs(address.search)) {
    if (name === 'keys') {
      // An input log's events (machine times, holds) are in the log again.
      scripted = scripted.concat(value.split(',').filter(
        (event) => event !== '' && !/^[mp][0-9]/.test(event) && !/:hold$/.test(event)));
    } else if (name !== 'seed' && name !== 'clock') {
      kept.push(`${encodeURIComponent(name)}=${encodeValue(value)}`);
    }
  }
  const keys = scripted.concat(run.log === '' ? [] : run.log.split(','));
  kept.push(`seed=${run.seed}`, 'clock=machine');
  if (keys.length > 0) kept.push(`keys=${encodeValue(keys.join(','))}`);
  const link = `${address.origin}${address.pathname}?${kept.join('&')}`;
  if (link.length > longestLink) {
    return {
      error: `mode13: the link would be ${link.length} characters long, more than the ` +
        `${longestLink} that links keep safely: this run is too long to share as a link`,
    };
  }
  return { link };
}

// frame: {number, pixels, dac}, as the machine's worker gives it.
export async function saveFramePng(frame) {
  const png = await encodeIndexedPng(frame.pixels, 320, 200, frame.dac);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([png], { type: 'image/png' }));
  link.download = `mode13-frame-${String(frame.number).padStart(6, '0')}.png`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}
