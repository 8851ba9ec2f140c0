// The page's motion in headless Chromium, whose animation frames come at 60 Hz: which frame each
// refresh showed, over 600 refreshes, steps evenly under true speed and one by one under smooth,
// whose frames stay the native launcher's.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { nativeRun, openPage, startBrowser, waitFor } from './harness.mjs';

let session;
before(async () => {
  session = await startBrowser();
});
after(async () => {
  await session?.close();
});

// The refresh events of a trace: [index, frame, milliseconds, the machine's clock time in s].
function refreshes(trace) {
  const found = [];
  for (const line of trace.split('\n')) {
    const match = /^([\d.]+) refresh (\d+) frame (\d+) at ([\d.]+) ms$/.exec(line);
    if (match) found.push([Number(match[2]), Number(match[3]), Number(match[4]), Number(match[1])]);
  }
  return found;
}

// Steps between 600 refreshes from the second second on. Where the host stalled, the browser's
// animation frames (one missed, or one more than half a period off its place: late, or early
// after a late one) or the machine (its time 5 ms or more behind the refreshes', at this speed),
// the steps into and out of it are the host's, counted apart.
function stepsOf(lines, periodMs, speed) {
  const counts = {};
  const atStalls = {};
  let stalls = 0;
  const irregular = (i) => {
    const wallMs = lines[i][2] - lines[i - 1][2];
    const machineMs = 1000 * (lines[i][3] - lines[i - 1][3]);
    return lines[i][0] !== lines[i - 1][0] + 1 || Math.abs(wallMs - periodMs) > periodMs / 2 ||
      machineMs < speed * wallMs - 5;
  };
  for (let i = 61; i <= 660; i++) {
    const step = lines[i][1] - lines[i - 1][1];
    const stalled = irregular(i) || irregular(i - 1);
    const into = stalled ? atStalls : counts;
    into[step] = (into[step] ?? 0) + 1;
    if (stalled) stalls++;
  }
  return { counts, atStalls, stalls };
}

async function run(motion, frames) {
  const { page, context, errors } = await openPage(session,
    `?arg=2&seed=1&clock=machine&motion=${motion}&frames=${frames}&trace&trace-display`);
  await waitFor(page, () => mode13.state === 'ended', null, 120000);
  const trace = await page.evaluate(() => mode13.trace());
  assert.deepEqual(errors, []);
  await context.close();
  const display = / display ([\d.]+) Hz.* motion (\w+).*speed ([\d.]+)/.exec(trace);
  assert.ok(display, 'the trace does not say the display\'s rate');
  const hz = Number(display[1]);
  assert.ok(hz > 55 && hz < 65, `the animation frames were measured at ${hz} Hz`);
  const lines = refreshes(trace);
  // A host so loaded that the browser brought too few animation frames tells nothing either.
  if (lines.length < 661) return { trace, steps: null };
  const steps = stepsOf(lines, 1000 / hz, Number(display[3]));
  console.log(`page, ${motion}: steps over 600 refreshes ${JSON.stringify(steps.counts)}, ` +
    `at ${steps.stalls} stalls of the host ${JSON.stringify(steps.atStalls)}`);
  return { trace, steps };
}

// A host that stalled in more than a fifth of the steps tells nothing about the program's pacing.
const tooStalled = (steps) => steps === null || steps.stalls >= 120;
const stalledReason = 'the host stalled in more than a fifth of the steps, or missed 40 % of refreshes';

test('true speed: about one double step in six refreshes, almost no repeat or triple', async (t) => {
  // 18.6 s of machine time: 1,110 refreshes at 60 Hz, room for a loaded host to miss 40 %.
  const { steps } = await run('true', 1300);
  if (tooStalled(steps)) return t.skip(stalledReason);
  const steady = 600 - steps.stalls;
  const doubles = steps.counts[2] ?? 0;
  assert.ok(doubles >= steady * 0.14 && doubles <= steady * 0.19, `${doubles} double steps`);
  let uneven = steps.counts[0] ?? 0;
  for (const [step, count] of Object.entries(steps.counts)) if (Number(step) >= 3) uneven += count;
  assert.ok(uneven < steady / 100, `${uneven} repeats and triple steps`);
});

test('smooth: one frame a refresh, and the frames are the native ones', async (t) => {
  const { trace, steps } = await run('smooth', 780);
  const native = nativeRun(['2', '--seed', '1', '--clock', 'machine', '--frames', '780']);
  const events = trace.split('\n').filter((line) => !/ (refresh|display) /.test(line)).join('\n');
  assert.equal(events, native.trace);
  if (tooStalled(steps)) return t.skip(stalledReason);
  assert.deepEqual(steps.counts, { 1: 600 - steps.stalls });
});
