// Going back in the page as its users do it, in headless Chromium: , steps back and, held,
// plays the run backwards; the step-back button does the same; the timeline shows any frame of
// the run while dragged and forks the run where it is let go, by pointer and by keyboard; and
// Copy link after a fork plays the forked run. Every frame shown is the native launcher's.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { nativeRun, openPage, startBrowser, traceLines, waitFor } from './harness.mjs';

const run = '?arg=2&seed=1&clock=machine';
const runArgs = ['2', '--seed', '1', '--clock', 'machine'];

let session;
before(async () => {
  session = await startBrowser();
});
after(async () => {
  await session?.close();
});

// Each frame's CRC (as the trace writes it) by frame number, from a headless native run.
function nativeCrcs(frames) {
  const { trace } = nativeRun([...runArgs, '--frames', String(frames)]);
  const crcs = [];
  for (const line of traceLines(trace, 'frame')) {
    const [, , number, crc] = line.split(' ');
    crcs[Number(number)] = crc;
  }
  return crcs;
}

// The picture drawn: its frame, its CRC over the pixels and the DAC as the trace has it, and
// whether the machine stands still.
function shown(page) {
  return page.evaluate(async () => {
    const { crc32 } = await import('./png.js');
    const { number, pixels, dac } = await mode13.frame();
    const crc = crc32(dac, crc32(pixels)).toString(16).toUpperCase().padStart(8, '0');
    return { number, crc, paused: mode13.paused };
  });
}

const shownFrameIs = (page, frame) =>
  waitFor(page, async (n) => (await mode13.frame()).number === n && mode13.paused, frame);

// The frames that the trace says the run went back to, in order.
async function backs(page) {
  return traceLines(await page.evaluate(() => mode13.trace()), 'back')
    .map((line) => Number(line.split(' ')[2]));
}

function countDown(from, to) {
  return Array.from({ length: from - to + 1 }, (_, i) => from - i);
}

async function pausedAfter(page, frames) {
  await waitFor(page, (n) => mode13.framesDrawn >= n, frames);
  await page.keyboard.press('KeyP');
  await waitFor(page, () => mode13.paused);
  return (await shown(page)).number;
}

// Holds a step back (the key or the button) for a while, sampling the pictures drawn meanwhile,
// then lets go: the samples, and the frame it then stands at.
async function holdBack(page, press, letGo) {
  await press();
  const samples = [];
  const until = Date.now() + 1200;
  while (Date.now() < until) samples.push(await shown(page));
  await letGo();
  await page.waitForTimeout(300);
  const stood = await shown(page);
  await page.waitForTimeout(300);
  assert.equal((await shown(page)).number, stood.number, 'it stands where it was let go');
  return { samples, stood };
}

// The rewind showed the forward frames backwards: each sample the native picture of its frame,
// in falling order, and the trace every frame from `from` down to where it stood, once each.
function assertPlayedBackwards(rewind, from, wentBack, crcs) {
  const { samples, stood } = rewind;
  assert.ok(stood.number <= from - 10, `rewound only from ${from} to ${stood.number}`);
  assert.ok(new Set(samples.map((s) => s.number)).size >= 5, 'the pictures went by as it rewound');
  for (let i = 0; i < samples.length; i++) {
    const { number, crc, paused } = samples[i];
    assert.equal(crc, crcs[number], `frame ${number} is the native picture`);
    assert.ok(paused, `frame ${number} stood still`);
    if (i > 0) assert.ok(number <= samples[i - 1].number, 'the frames went backwards');
  }
  assert.equal(stood.crc, crcs[stood.number]);
  assert.deepEqual(wentBack, countDown(from, stood.number));
}

describe('going back', () => {
  test(', steps back one frame; held, it plays the run backwards through the native frames',
    async () => {
      const { page, context, errors } = await openPage(session, `${run}&trace`);
      const at = await pausedAfter(page, 150);
      const crcs = nativeCrcs(at + 2);

      await page.keyboard.press('Comma');
      await shownFrameIs(page, at - 1);
      assert.equal((await shown(page)).crc, crcs[at - 1]);
      assert.deepEqual(await backs(page), [at - 1]);

      // Down (a step back to at - 2), then the key's repeats: the rewind.
      const rewind = await holdBack(page, async () => {
        await page.keyboard.down('Comma');
        await page.waitForTimeout(100);
        await page.keyboard.down('Comma');
      }, () => page.keyboard.up('Comma'));
      assertPlayedBackwards(rewind, at - 2, (await backs(page)).slice(1), crcs);

      // . steps on into the same frames.
      await page.keyboard.press('Period');
      await shownFrameIs(page, rewind.stood.number + 1);
      assert.equal((await shown(page)).crc, crcs[rewind.stood.number + 1]);
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('the step-back button steps back when pressed and rewinds while held', async () => {
    const { page, context, errors } = await openPage(session, `${run}&trace`);
    await waitFor(page, () => mode13.framesDrawn >= 150);
    await page.mouse.move(400, 300);
    await page.click('#pause');
    await waitFor(page, () => mode13.paused);
    const at = (await shown(page)).number;
    const crcs = nativeCrcs(at);
    assert.equal(await page.getAttribute('#pause', 'aria-label'), 'Run on (P)');

    const button = await page.locator('#step-back').boundingBox();
    await page.mouse.move(button.x + button.width / 2, button.y + button.height / 2);
    const rewind = await holdBack(page, () => page.mouse.down(), () => page.mouse.up());
    assertPlayedBackwards(rewind, at - 1, await backs(page), crcs);

    await page.click('#pause');
    await waitFor(page, (n) => !mode13.paused && mode13.frameDrawn > n + 10, rewind.stood.number);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the timeline shows any frame of the run while dragged, forks where let go, and the ' +
    'link plays the forked run', async () => {
    const frames = 420;
    const { page, context, errors } = await openPage(session, `${run}&frames=${frames}&trace`);
    const crcs = nativeCrcs(frames);
    await waitFor(page, () => mode13.framesDrawn >= 200 && mode13.furthest >= 200);
    // The pointer wakes the controls, and the scrubber spans the run so far.
    await page.mouse.move(400, 300);
    const box = await page.locator('#timeline').boundingBox();
    const y = box.y + box.height / 2;
    const at = (fraction) => box.x + 8 + (box.width - 16) * fraction;
    const value = () => page.$eval('#timeline', (range) => Number(range.value));

    await page.mouse.move(at(0.9), y);
    await page.mouse.down();
    await waitFor(page, () => mode13.paused);
    const furthest = await page.evaluate(() => mode13.furthest);
    // Back, then later again: each a look at the run's own frame, the run beyond kept.
    for (const fraction of [0.2, 0.6]) {
      await page.mouse.move(at(fraction), y, { steps: 6 });
      const frame = await value();
      await shownFrameIs(page, frame);
      assert.equal((await shown(page)).crc, crcs[frame], `frame ${frame} while dragged`);
      assert.equal(await page.evaluate(() => mode13.furthest), furthest);
    }
    await page.mouse.move(at(0.4), y, { steps: 3 });
    const letGo = await value();
    await page.mouse.up();
    await waitFor(page, (n) => mode13.frameDrawn === n && mode13.furthest === n, letGo);
    const stood = await shown(page);
    assert.ok(stood.paused);
    assert.equal(stood.crc, crcs[letGo]);
    assert.ok((await backs(page)).includes(letGo));
    assert.match(await page.getAttribute('#timeline', 'aria-valuetext'),
      new RegExp(`^frame ${letGo} of ${letGo}, at \\d+\\.\\d seconds$`));
    assert.notEqual(await page.evaluate(() => document.activeElement.id), 'timeline',
      'let go of, the timeline hands the keys back to the program');

    // On from there to the end, and the link plays that run: the same frames after the fork.
    await page.keyboard.press('KeyP');
    await waitFor(page, () => mode13.state === 'ended', null, 60000);
    const live = await page.evaluate(() => mode13.trace());
    const shared = await page.evaluate(() => mode13.shareLink());
    assert.ok(shared.link, shared.error);
    await context.close();
    const again = await openPage(session, new URL(shared.link).search);
    await waitFor(again.page, () => mode13.state === 'ended', null, 60000);
    const replayed = await again.page.evaluate(() => mode13.trace());
    const liveFrames = traceLines(live.slice(live.lastIndexOf(` back ${letGo} `)), 'frame');
    const replayFrames = traceLines(replayed, 'frame');
    assert.equal(liveFrames.length, frames - letGo);
    assert.equal(replayFrames.length, frames);
    assert.deepEqual(replayFrames.slice(letGo), liveFrames);
    assert.deepEqual(errors, []);
    assert.deepEqual(again.errors, []);
    await again.context.close();
  });

  test('the timeline by keyboard: the arrows and Home are its own and fork at once', async () => {
    const { page, context, errors } = await openPage(session, `${run}&trace`);
    const at = await pausedAfter(page, 150);
    const crcs = nativeCrcs(at);
    const keysBefore = traceLines(await page.evaluate(() => mode13.trace()), 'key').length;
    assert.equal(await page.getAttribute('#timeline', 'aria-label'), 'Timeline of the run');
    await page.focus('#timeline');
    for (let step = 1; step <= 3; step++) {
      await page.keyboard.press('ArrowLeft');
      await waitFor(page, (n) => mode13.frameDrawn === n && mode13.furthest === n, at - step);
      assert.equal((await shown(page)).crc, crcs[at - step]);
    }
    await page.keyboard.press('Home');
    await waitFor(page, () => mode13.frameDrawn === 1 && mode13.furthest === 1);
    assert.equal((await shown(page)).crc, crcs[1]);
    assert.equal(await page.getAttribute('#timeline', 'aria-valuetext'),
      'frame 1 of 1, at 0.0 seconds');
    const trace = await page.evaluate(() => mode13.trace());
    assert.deepEqual(await backs(page), [at - 1, at - 2, at - 3, 1]);
    assert.equal(traceLines(trace, 'key').length, keysBefore, 'no key reached the program');
    assert.deepEqual(errors, []);
    await context.close();
  });
});
