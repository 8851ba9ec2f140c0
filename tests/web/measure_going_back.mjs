// The page's going back, measured in the page itself (not a test: the figures depend on the
// computer). Through tools/web.sh measure NATIVE_BUILD, after measure.mjs; alone:
//   MODE13_SITE=build-web/site MODE13_LAUNCHER=... node tests/web/measure_going_back.mjs
// For each run length of the tunnel (MODE13_MEASURE_MINUTES, default "1 10 60"): how fast the
// page played up to there when let run as fast as it can, with the snapshots it keeps, how many
// and how large they were, a step back's time from the key to the picture drawn, a rewind's
// frames per second, and the time from a timeline's move to its frame drawn, for frames of
// several ages and all over the run, and from letting go to the fork's frame. The page's clocks are sped up in its
// worker to get there quickly, and set back to wall speed for every figure.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openPage, site, startBrowser, waitFor } from './harness.mjs';

// Speeds up the worker's clock: its waits and the machine's pacing follow it, so the run plays
// as fast as the module can run it; a factor of 1 is wall speed again.
const clockWarp = `
const wallNow = performance.now.bind(performance);
let warpFactor = 1;
let wallBase = 0;
let warpedBase = 0;
const warpedNow = () => warpedBase + (wallNow() - wallBase) * warpFactor;
performance.now = warpedNow;
self.setClockWarp = (factor) => {
  warpedBase = warpedNow();
  wallBase = wallNow();
  warpFactor = factor;
};
const wallSetTimeout = self.setTimeout.bind(self);
self.setTimeout = (callback, ms, ...rest) => wallSetTimeout(callback, (ms ?? 0) / warpFactor, ...rest);
const wallAnimationFrame = self.requestAnimationFrame?.bind(self);
if (wallAnimationFrame) {
  self.requestAnimationFrame = (callback) => wallAnimationFrame(() => callback(warpedNow()));
}
`;

const framesPerMinute = 4200;  // the tunnel's 70 frames a second
const minutes = (process.env.MODE13_MEASURE_MINUTES ?? '1 10 60').split(/\s+/).map(Number);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}
const ms = (value) => `${value.toFixed(1)} ms`;
const figures = (values) => `median ${ms(median(values))}, longest ${ms(Math.max(...values))}`;

// In the page: does `act` (source of a function of the page's window), then waits for the frame
// `frame` to be drawn with the machine standing still. Milliseconds, looked at between tasks.
function timeToFrame(page, act, frame) {
  return page.evaluate(async ({ act: source, frame: wanted }) => {
    const channel = new MessageChannel();
    const nextTask = () => new Promise((resolve) => {
      channel.port1.onmessage = resolve;
      channel.port2.postMessage(0);
    });
    const start = performance.now();
    // eslint-disable-next-line no-new-func
    new Function('frame', source)(wanted);
    for (;;) {
      await nextTask();
      if (mode13.frameDrawn === wanted && mode13.paused) return performance.now() - start;
      if (performance.now() - start > 10000) return Infinity;
    }
  }, { act, frame });
}

const stepBack = "window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Comma' }));" +
  "window.dispatchEvent(new KeyboardEvent('keyup', { code: 'Comma' }));";
const dragTo = "const range = document.getElementById('timeline'); range.value = String(frame);" +
  "range.dispatchEvent(new Event('input'));";
const letGoAt = "const range = document.getElementById('timeline'); range.value = String(frame);" +
  "window.dispatchEvent(new PointerEvent('pointerup'));range.dispatchEvent(new Event('change'));";

// The timeline dragged to frames of several ages and all over the run, then let go of.
async function measureTimeline(page, length) {
  const furthest = await page.evaluate(() => mode13.furthest);
  const ages = [5, 30, 0.5 * length * 60, length * 60 - 5].filter((s, i, all) =>
    s * 70 < furthest && all.indexOf(s) === i);
  await page.evaluate(() => document.getElementById('timeline')
    .dispatchEvent(new PointerEvent('pointerdown')));
  const looks = [];
  for (const age of ages) {
    const frame = Math.round(furthest - age * 70);
    looks.push(`${age} s back ${ms(await timeToFrame(page, dragTo, frame))}`);
  }
  const laterFrame = furthest - 35;
  looks.push(`later again ${ms(await timeToFrame(page, dragTo, laterFrame))}`);
  console.log(`  timeline dragged to a frame (to it drawn): ${looks.join(', ')}`);
  // Frames all over the run, far from one another, as a drag that jumps about would ask.
  const sweep = [];
  for (let i = 0; i < 40; i++) {
    const share = ((i * 17) % 40 + 0.5) / 40;
    sweep.push(await timeToFrame(page, dragTo, Math.max(1, Math.round(furthest * share))));
  }
  console.log(`  timeline dragged all over the run (40 frames): ${figures(sweep)}`);
  const forkFrame = furthest - 70;
  console.log(`  timeline let go 1 s back (to the fork's frame drawn): ` +
    `${ms(await timeToFrame(page, letGoAt, forkFrame))}`);
}

const session = await startBrowser();
try {
  const worker = readFileSync(join(site, 'machine_worker.js'), 'utf8');
  const warped = (context) => context.route('**/machine_worker.js', (route) =>
    route.fulfill({ contentType: 'text/javascript', body: clockWarp + worker }));
  const { page, context } = await openPage(session, '?arg=2&seed=1&clock=machine',
    { beforeLoad: warped });
  await waitFor(page, () => mode13.framesDrawn >= 10);
  const [machine] = page.workers();
  const hasTimeline = await page.evaluate(() => document.getElementById('timeline') !== null);
  for (const length of minutes) {
    const target = length * framesPerMinute;
    // As fast as it goes, from the frame reached to `target`.
    const from = await page.evaluate(async () => (await mode13.frame()).number);
    const began = Date.now();
    await machine.evaluate(() => self.setClockWarp(1000));
    await waitFor(page, async (n) => (await mode13.frame()).number >= n, target, 3600000);
    await machine.evaluate(() => self.setClockWarp(1));
    const wallMs = Date.now() - began;
    const played = (await page.evaluate(async () => (await mode13.frame()).number)) - from;
    await page.keyboard.press('KeyP');
    await waitFor(page, () => mode13.paused);
    await page.waitForTimeout(500);
    const at = await page.evaluate(async () => (await mode13.frame()).number);
    const kept = await page.evaluate(() => (mode13.snapshots ? mode13.snapshots() : null));
    console.log(`after ${length} min of the tunnel (frame ${at}): played at ` +
      `${(1000 * wallMs / played).toFixed(1)} µs a frame from frame ${from}, as fast as it went; ` +
      (kept ? `${kept.count} snapshots, ${(kept.bytes / 2 ** 20).toFixed(1)} MiB` : 'no snapshots'));

    const steps = [];
    for (let i = 1; i <= 9; i++) steps.push(await timeToFrame(page, stepBack, at - i));
    console.log(`  step back (, to its frame drawn, 9 in a row): ${figures(steps)}`);

    // Held for two seconds: the frames gone back through per second.
    const rewindFrom = await page.evaluate(() => mode13.frameDrawn);
    await page.keyboard.down('Comma');
    await page.waitForTimeout(100);
    await page.keyboard.down('Comma');
    const rewindStart = Date.now();
    await page.waitForTimeout(2000);
    const rewindTo = await page.evaluate(() => mode13.frameDrawn);
    const rewindSeconds = (Date.now() - rewindStart) / 1000;
    await page.keyboard.up('Comma');
    await page.waitForTimeout(300);
    console.log(`  rewind: ${((rewindFrom - 1 - rewindTo) / rewindSeconds).toFixed(1)} frames a ` +
      `second (from ${rewindFrom - 1} to ${rewindTo} in ${rewindSeconds.toFixed(2)} s)`);
    if (hasTimeline) await measureTimeline(page, length);
    await page.keyboard.press('KeyP');
    await waitFor(page, () => !mode13.paused);
  }
  await context.close();
} finally {
  await session.close();
}
