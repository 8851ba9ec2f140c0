// The page's machine on its worker, in headless Chromium: it runs while the page's thread is
// busy, the page still draws where the canvas cannot move to a worker, and a module or a worker
// script that does not load is said so.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  nativeRun, openPage, screenAndFrame, startBrowser, traceLines, waitFor,
} from './harness.mjs';

let session;
before(async () => {
  session = await startBrowser();
});
after(async () => {
  await session?.close();
});

test('the machine runs on while the page\'s thread is busy, and takes keys after', async () => {
  const { trace: native } = nativeRun(['3', '--seed', '1', '--frames', '1']);
  const balls = traceLines(native, 'palette')[0].split(' ')[2];
  const { page, context, errors } = await openPage(session, '?arg=2&trace');
  await waitFor(page, () => mode13.framesDrawn >= 20);
  // A second of script on the page's thread: the worker answers the question asked at its end
  // with the frame it has come to meanwhile.
  const [start, end] = await page.evaluate(async () => {
    const first = (await mode13.frame()).number;
    const until = performance.now() + 1000;
    while (performance.now() < until) {
      // busy
    }
    return [first, (await mode13.frame()).number];
  });
  assert.ok(end - start >= 20, `the tunnel went from frame ${start} to ${end} in a second`);
  await page.keyboard.press('Space', { delay: 80 });
  await waitFor(page, async (palette) => (await mode13.trace()).includes(`palette ${palette}`),
    balls);
  assert.deepEqual(errors, []);
  await context.close();
});

test('without a canvas for the worker the page draws its frames, refreshed by the page',
  async () => {
    const noOffscreen = (context) => context.addInitScript(() => {
      delete HTMLCanvasElement.prototype.transferControlToOffscreen;
    });
    const { page, context, errors } = await openPage(session,
      '?arg=2&seed=1&clock=machine&motion=smooth&frames=200&trace&trace-display',
      { beforeLoad: noOffscreen });
    await waitFor(page, () => mode13.state === 'ended', null, 60000);
    const trace = await page.evaluate(() => mode13.trace());
    // The page's animation frames reached the machine: it measured them and followed them.
    assert.match(trace, / display [\d.]+ Hz.* motion smooth/);
    assert.ok(traceLines(trace, 'refresh').length > 100);
    const native = nativeRun(['2', '--seed', '1', '--clock', 'machine', '--frames', '200']);
    assert.equal(trace.split('\n').filter((l) => !/ (refresh|display) /.test(l)).join('\n'),
      native.trace);
    assert.deepEqual(errors, []);
    await context.close();

    // Every screen pixel is its source pixel, drawn by the page's thread (5 x 6 at 1600 x 1200).
    const { frame, colour, at } = await screenAndFrame(session, { width: 1600, height: 1200 },
      { beforeLoad: noOffscreen });
    assert.equal(frame.placement.factorX, 5);
    let wrong = 0;
    for (let y = 0; y < 1200; y++) {
      for (let x = 0; x < 1600; x++) {
        const expected = colour(frame.pixels[Math.floor(y / 6) * 320 + Math.floor(x / 5)]);
        if (at(x, y).some((v, c) => v !== expected[c])) wrong++;
      }
    }
    assert.equal(wrong, 0, `${wrong} screen pixels differ from their source pixel`);
  });

test('a module or a worker that does not load is said so', async () => {
  for (const file of ['mode13.wasm', 'machine_worker.js', 'mode13.js']) {
    const missing = (context) => context.route(`**/${file}`,
      (route) => route.fulfill({ status: 404, body: 'not here' }));
    const { page, context } = await openPage(session, '', { beforeLoad: missing });
    assert.equal(await page.evaluate(() => mode13.state), 'error', file);
    assert.match(await page.evaluate(() => mode13.message),
      /^mode13: the program could not be loaded \(.+\)$/, file);
    assert.ok(!(await page.isVisible('#screen')), file);
    await context.close();
  }
});
