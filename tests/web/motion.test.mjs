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

// The refresh events of a trace: [index, frame, milliseconds].
function refreshes(trace) {
  const found = [];
  for (const line of trace.split('\n')) {
    const match = / refresh (\d+) frame (\d+) at ([\d.]+) ms$/.exec(line);
    if (match) found.push([Number(match[1]), Number(match[2]), Number(match[3])]);
  }
  return found;
}

// Steps between 600 refreshes from the second second on. Where the browser's own animation frames
// stalled (one missed, or one more than half a period off its place: late, or early after a late
// one) the steps into and out of it are the browser's, counted apart.
function stepsOf(lines, periodMs) {
  const counts = {};
  const atStalls = {};
  let stalls = 0;
  const irregular = (i) => lines[i][0] !== lines[i - 1][0] + 1 ||
    Math.abs(lines[i][2] - lines[i - 1][2] - periodMs) > periodMs / 2;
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
  const display = / display ([\d.]+) Hz.* motion (\w+)/.exec(trace);
  assert.ok(display, 'the trace does not say the display\'s rate');
  const hz = Number(display[1]);
  assert.ok(hz > 55 && hz < 65, `the animation frames were measured at ${hz} Hz`);
  const lines = refreshes(trace);
  assert.ok(lines.length >= 661, `only ${lines.length} refreshes`);
  const steps = stepsOf(lines, 1000 / hz);
  console.log(`page, ${motion}: steps over 600 refreshes ${JSON.stringify(steps.counts)}, ` +
    `at ${steps.stalls} stalls of the animation frames ${JSON.stringify(steps.atStalls)}`);
  assert.ok(steps.stalls < 120, 'the animation frames stalled too often to tell');
  return { trace, steps };
}

test('true speed: about one double step in six refreshes, almost no repeat or triple', async () => {
  const { steps } = await run('true', 900);
  const steady = 600 - steps.stalls;
  const doubles = steps.counts[2] ?? 0;
  assert.ok(doubles >= steady * 0.14 && doubles <= steady * 0.19, `${doubles} double steps`);
  let uneven = steps.counts[0] ?? 0;
  for (const [step, count] of Object.entries(steps.counts)) if (Number(step) >= 3) uneven += count;
  assert.ok(uneven < steady / 100, `${uneven} repeats and triple steps`);
});

test('smooth: one frame a refresh, and the frames are the native ones', async () => {
  const { trace, steps } = await run('smooth', 780);
  assert.deepEqual(steps.counts, { 1: 600 - steps.stalls });
  const native = nativeRun(['2', '--seed', '1', '--clock', 'machine', '--frames', '780']);
  const events = trace.split('\n').filter((line) => !/ (refresh|display) /.test(line)).join('\n');
  assert.equal(events, native.trace);
});
