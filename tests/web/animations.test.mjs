// Recordings as a browser plays them: an <img> of the launcher's WebP, APNG and GIF of one run in
// headless Chromium, its screencast frames matched pixel for pixel with the run's screenshots,
// and the rate at which the run's frames go by measured from the screencast's own timestamps.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { launcher, startBrowser } from './harness.mjs';
import { decodePng } from './png_decode.mjs';

// Four seconds of the tunnel: every frame differs from the others.
const frames = 280;
// The machine's retrace, the rate at which the run presented its frames.
const retraceHz = 70.086;

let folder;
let session;
const frameOfPicture = new Map(); // the hash of a frame's RGB -> its number

function rgbOf(png) {
  const image = decodePng(png);
  const rgb = Buffer.alloc(image.width * image.height * 3);
  for (let i = 0; i < image.width * image.height; ++i) {
    if (image.palette) {
      const index = image.data[i];
      for (let c = 0; c < 3; ++c) rgb[3 * i + c] = image.palette[3 * index + c];
    } else {
      for (let c = 0; c < 3; ++c) rgb[3 * i + c] = image.data[image.channels * i + c];
    }
  }
  return { width: image.width, height: image.height, rgb };
}

const hashOf = (rgb) => createHash('sha1').update(rgb).digest('hex');

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'mode13-animations-'));
  const args = ['2', '--output', 'headless', '--seed', '1', '--frames', String(frames)];
  for (const name of ['run.webp', 'run.apng', 'run.gif']) args.push('--record', name);
  for (let frame = 1; frame <= frames; ++frame) {
    args.push('--screenshot', `${frame}:f${frame}.png`);
  }
  execFileSync(launcher, args, { cwd: folder, stdio: 'ignore' });
  for (let frame = 1; frame <= frames; ++frame) {
    const { rgb } = rgbOf(readFileSync(join(folder, `f${frame}.png`)));
    frameOfPicture.set(hashOf(rgb), frame);
  }
  assert.equal(frameOfPicture.size, frames, 'the frames are not all different');
  for (const name of ['run.webp', 'run.apng', 'run.gif']) {
    writeFileSync(
      join(folder, `${name}.html`),
      `<!doctype html><body style="margin:0;background:#000"><img src="${name}"></body>`,
    );
  }
  session = await startBrowser(folder);
});

after(async () => {
  await session?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// Plays the file for a while and gives every screencast frame as [seconds, frame of the run].
async function watch(name, seconds) {
  const context = await session.browser.newContext({
    viewport: { width: 320, height: 200 },
    deviceScaleFactor: 1,
  });
  const page = await context.newPage();
  await page.goto(`${session.base}${name}.html`);
  await page.waitForFunction(() => document.images[0].complete);
  const cdp = await context.newCDPSession(page);
  const shots = [];
  cdp.on('Page.screencastFrame', ({ data, metadata, sessionId }) => {
    shots.push({ t: metadata.timestamp, png: Buffer.from(data, 'base64') });
    cdp.send('Page.screencastFrameAck', { sessionId }).catch(() => {});
  });
  await cdp.send('Page.startScreencast', { format: 'png', everyNthFrame: 1 });
  await page.waitForTimeout(seconds * 1000);
  await cdp.send('Page.stopScreencast');
  await context.close();
  const seen = [];
  let unknown = 0;
  for (const { t, png } of shots) {
    const { width, height, rgb } = rgbOf(png);
    assert.deepEqual([width, height], [320, 200]);
    const frame = frameOfPicture.get(hashOf(rgb));
    if (frame === undefined) ++unknown;
    else seen.push([t, frame]);
  }
  assert.equal(unknown, 0, `${unknown} of ${shots.length} screencast frames are no frame of the run`);
  return seen;
}

// The run's frames per second of playing: the slope of a least-squares line through the frames
// shown in the longest pass (the file loops, and the screencast starts anywhere in it), and how many different frames the screencast caught
// a second (no more than it can take under load).
function playingRate(seen) {
  let pass = [];
  for (let start = 0; start < seen.length; ) {
    let end = start + 1;
    while (end < seen.length && seen[end][1] >= seen[end - 1][1]) ++end;
    if (end - start > pass.length) pass = seen.slice(start, end);
    start = end;
  }
  const seconds = pass.length > 1 ? pass[pass.length - 1][0] - pass[0][0] : 0;
  assert.ok(seconds > 2, `only ${seconds.toFixed(2)} s in one pass`);
  const n = pass.length;
  const meanT = pass.reduce((sum, [t]) => sum + t, 0) / n;
  const meanF = pass.reduce((sum, [, f]) => sum + f, 0) / n;
  let num = 0;
  let den = 0;
  for (const [t, f] of pass) {
    num += (t - meanT) * (f - meanF);
    den += (t - meanT) ** 2;
  }
  const distinct = new Set(pass.map(([, f]) => f)).size;
  return { rate: num / den, distinctPerSecond: distinct / seconds };
}

// Nine seconds hold at least one whole pass of the four-second loop, even when a loaded machine
// breaks another with a frame out of its order.
for (const name of ['run.webp', 'run.apng']) {
  test(`${name} plays every frame at 70 frames a second`, async () => {
    const { rate } = playingRate(await watch(name, 9));
    console.log(`${name}: ${rate.toFixed(3)} frames/s`);
    assert.ok(rate >= 70.0 && rate <= 70.2, `${name} plays at ${rate.toFixed(3)} frames/s`);
  });
}

// A GIF shows only about 40 of the 70 frames a second (delays of 2 and 3 cs), but each within
// 1 cs of its time: the run's frames go by at their true speed, to within 1 % over seconds.
test('the GIF of the same run keeps the true speed with fewer frames', async () => {
  const { rate, distinctPerSecond } = playingRate(await watch('run.gif', 5));
  console.log(`run.gif: ${rate.toFixed(3)} run frames/s, ${distinctPerSecond.toFixed(1)} seen/s`);
  assert.ok(Math.abs(rate / retraceHz - 1) < 0.01, `the GIF plays at ${rate.toFixed(3)} frames/s`);
});
