// The page as its users meet it, in headless Chromium: it plays, it shows the native build's
// frames under the machine clock, it takes keys and touches, lets go of keys it loses, holds
// the machine while hidden, ends with the text screen, and draws crisp pixels at 4:3.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { decodePng } from './png_decode.mjs';
import {
  inexactPixels, nativeRun, nativeScreenshot, openPage, screenAndFrame, site, startBrowser,
  traceLines, waitFor,
} from './harness.mjs';

let session;
before(async () => {
  session = await startBrowser();
});
after(async () => {
  await session?.close();
});

// The palette that the effect picked by `argument` sets first, as the native trace has it.
function firstPalette(argument) {
  const { trace } = nativeRun([argument, '--seed', '1', '--frames', '1']);
  return traceLines(trace, 'palette')[0].split(' ')[2];
}

function after_(lines, index, predicate) {
  return lines.slice(index + 1).findIndex(predicate) >= 0;
}

describe('the page', () => {
  test('loads without a console error and draws frames; the folder is small', async () => {
    const { page, context, errors } = await openPage(session, '');
    await waitFor(page, () => mode13.framesDrawn >= 30);
    const frame = await page.evaluate(async () => {
      const { mode, pixels } = await mode13.frame();
      return { mode, lit: pixels.some((index) => index !== 0) };
    });
    assert.equal(frame.mode, 0x13);
    assert.ok(frame.lit, 'the picture is not all black');
    assert.deepEqual(errors, []);
    await context.close();

    const bytes = readdirSync(site).reduce((n, file) => n + statSync(join(site, file)).size, 0);
    assert.ok(bytes < 1024 * 1024, `the web folder holds ${bytes} bytes`);
  });

  test('under the machine clock it shows the native frames, every one of them', async () => {
    // Wave, cube, tunnel, balls, then Esc: every effect draws.
    const keys = 'f60:space,f200:space,f330:space';
    const native = nativeRun(['4', '--seed', '4660', '--clock', 'machine', '--keys', keys,
      '--frames', '420']);
    const { page, context, errors } = await openPage(session,
      `?arg=4&seed=4660&clock=machine&keys=${keys}&frames=420&trace`);
    await waitFor(page, () => mode13.state === 'ended', null, 60000);
    const trace = await page.evaluate(() => mode13.trace());
    const pageFrames = traceLines(trace, 'frame');
    const nativeFrames = traceLines(native.trace, 'frame');
    assert.equal(nativeFrames.length, 420);
    assert.deepEqual(pageFrames, nativeFrames);
    assert.equal(trace, native.trace, 'the whole event log is the native one');
    assert.equal(new Set(traceLines(trace, 'palette').map((l) => l.split(' ')[2])).size, 3);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a Space pressed in the browser moves on to the next effect', async () => {
    const balls = firstPalette('3');
    const { page, context, errors } = await openPage(session, '?arg=2&trace');
    await waitFor(page, () => mode13.framesDrawn >= 20);
    // A tap as a hand makes it: the key is down for a few frames.
    await page.keyboard.press('Space', { delay: 80 });
    await waitFor(page, async (palette) => (await mode13.trace()).includes(`palette ${palette}`),
      balls);
    const lines = (await page.evaluate(() => mode13.trace())).split('\n');
    const press = lines.findIndex((line) => line.endsWith('key 39'));
    assert.ok(press > 0, 'the make code reached port 60h');
    assert.ok(after_(lines, press, (line) => line.endsWith('key B9')), 'and its break');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('losing focus lets go of a held key', async () => {
    const balls = firstPalette('3');
    const { page, context, errors } = await openPage(session, '?arg=2&trace');
    await waitFor(page, () => mode13.framesDrawn >= 20);
    await page.keyboard.down('Space');
    await waitFor(page, async () => (await mode13.trace()).includes('key 39'));
    // Held, the tunnel has ended and the program waits for Space to come up.
    await page.waitForTimeout(300);
    let trace = await page.evaluate(() => mode13.trace());
    assert.ok(!trace.includes('key B9'));
    assert.ok(!trace.includes(`palette ${balls}`));
    // Focus moves into a frame of the page's own: the window gets a real blur.
    await page.evaluate(() => {
      const frame = document.createElement('iframe');
      document.body.append(frame);
      frame.contentWindow.focus();
    });
    await waitFor(page, async (palette) => (await mode13.trace()).includes(`palette ${palette}`),
      balls);
    await page.keyboard.up('Space');
    await page.waitForTimeout(100);
    trace = await page.evaluate(() => mode13.trace());
    assert.equal(traceLines(trace, 'key').filter((l) => l.endsWith('B9')).length, 1,
      'one break, and none for the key-up after it');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a hidden page pauses the machine, which goes on where it stood', async () => {
    const { page, context, errors } = await openPage(session, '?arg=2&trace');
    await waitFor(page, () => mode13.framesDrawn >= 20);
    // Headless Chromium keeps every page visible, so the page is told it is hidden as the
    // browser would tell it.
    const hide = (hidden) => page.evaluate((state) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden ? 'hidden' : 'visible');
    await page.keyboard.down('ArrowUp');
    await waitFor(page, async () => (await mode13.trace()).includes('key E0\n'));
    await hide(true);
    const heldAt = await page.evaluate(async () => (await mode13.frame()).number);
    await page.waitForTimeout(1500);
    const stillAt = await page.evaluate(async () => (await mode13.frame()).number);
    assert.ok(stillAt - heldAt <= 1, `frames went on while hidden: ${heldAt} to ${stillAt}`);
    await hide(false);
    await waitFor(page, async (n) => (await mode13.frame()).number > n + 20, stillAt);
    const trace = await page.evaluate(() => mode13.trace());
    // No catch-up: clock time between two frames never jumps by the time hidden.
    const times = traceLines(trace, 'frame').map((line) => Number(line.split(' ')[0]));
    const longestGap = Math.max(...times.slice(1).map((t, i) => t - times[i]));
    assert.ok(longestGap < 0.5, `a gap of ${longestGap} s between frames`);
    assert.ok(/ pause\n(.*\n)*.* resume\n/.test(trace), 'the machine paused and resumed');
    // Hiding let go of the held arrow (E0 C8).
    assert.ok(trace.includes('key C8\n'), 'the arrow was released when the page was hidden');
    await page.keyboard.up('ArrowUp');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('P pauses the machine, . steps one frame, P runs on', async () => {
    const { page, context, errors } = await openPage(session, '?arg=2&trace');
    await waitFor(page, () => mode13.framesDrawn >= 20);
    await page.keyboard.press('KeyP');
    await waitFor(page, () => mode13.paused);
    assert.ok(await page.isVisible('#paused'));
    const at = await page.evaluate(async () => (await mode13.frame()).number);
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(async () => (await mode13.frame()).number), at);
    await page.keyboard.press('Period');
    await waitFor(page, async (n) => (await mode13.frame()).number === n + 1, at);
    await page.waitForTimeout(200);
    assert.equal(await page.evaluate(async () => (await mode13.frame()).number), at + 1);
    await page.keyboard.press('KeyP');
    await waitFor(page, async (n) => (await mode13.frame()).number > n + 10, at);
    assert.ok(!(await page.isVisible('#paused')));
    const trace = await page.evaluate(() => mode13.trace());
    assert.ok(!/key (19|99)\n/.test(trace), 'P never reaches the program');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('Copy link plays the run again from its log: keys, pause, step and , to step back',
    async () => {
      const query = '?arg=2&seed=321&clock=machine&frames=300&trace';
      const { page, context, errors } = await openPage(session, query);
      await waitFor(page, () => mode13.framesDrawn >= 20);
      await page.keyboard.down('ArrowRight');
      await page.waitForTimeout(300);
      await page.keyboard.up('ArrowRight');
      await page.keyboard.press('KeyP');
      await waitFor(page, () => mode13.paused);
      const at = await page.evaluate(async () => (await mode13.frame()).number);
      await page.keyboard.press('Period');
      await waitFor(page, async (n) => (await mode13.frame()).number === n + 1, at);
      await page.keyboard.press('Period');
      await waitFor(page, async (n) => (await mode13.frame()).number === n + 2, at);
      await page.keyboard.press('Comma');
      await waitFor(page, async (n) => (await mode13.frame()).number === n + 1 && mode13.paused,
        at);
      await page.keyboard.press('KeyP');
      await page.waitForTimeout(200);
      await page.keyboard.press('Space');
      await waitFor(page, () => mode13.state === 'ended', null, 60000);
      const live = await page.evaluate(() => mode13.trace());
      const shared = await page.evaluate(() => mode13.shareLink());
      assert.ok(shared.link, shared.error);
      const address = new URL(shared.link);
      assert.match(address.search, /seed=321/);
      assert.match(address.search, /clock=machine/);
      assert.match(address.search, /:\+right,/);
      assert.match(address.search, /:hold/);  // where the step back left the run
      assert.ok(live.includes(` back ${at + 1} `), 'the step back is in the trace');
      await context.close();

      // Opened, the link makes the run as it went on after the step back, to the same frames.
      const again = await openPage(session, address.search);
      await waitFor(again.page, () => mode13.state === 'ended', null, 60000);
      const replayed = await again.page.evaluate(() => mode13.trace());
      const afterBack = live.slice(live.indexOf(` back ${at + 1} `));
      const liveFrames = traceLines(afterBack, 'frame');
      const replayFrames = traceLines(replayed, 'frame');
      assert.ok(liveFrames.length > 50);
      assert.deepEqual(replayFrames.slice(-liveFrames.length), liveFrames);
      assert.deepEqual(replayFrames.length, 300);
      assert.deepEqual(errors, []);
      assert.deepEqual(again.errors, []);
      await again.context.close();
    });

  test('Esc shows the exit text as the text screen has it, and the program starts again',
    async () => {
      const native = nativeRun(['1', '--seed', '1', '--frames', '5']);
      const { page, context, errors } = await openPage(session, '?arg=1');
      await waitFor(page, () => mode13.framesDrawn >= 10);
      await page.keyboard.press('Escape', { delay: 80 });
      await waitFor(page, () => mode13.state === 'ended');
      assert.equal(await page.evaluate(() => mode13.textScreen()), native.stdout.trimEnd());
      assert.ok(await page.isVisible('#text-screen'));
      assert.ok(!(await page.isVisible('#screen')));
      assert.equal(await page.evaluate(() => mode13.exitStatus), 0);
      await page.click('#again');
      await waitFor(page, () => mode13.state === 'running' && mode13.framesDrawn >= 10);
      assert.equal(await page.evaluate(() => mode13.runs), 2);
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('a bad query is refused with the launcher\'s message', async () => {
    const refusals = [
      ['?seed=x', /^mode13: --seed: 'x' is not/],
      // The launcher's words for an unknown option, with the page's list in place of --help.
      ['?record=a.gif', new RegExp("^mode13: unknown option 'record' \\(the page takes arg, " +
        'seed, clock, keys, frames, fps, memory, cpu, video, timeout, motion, look, trace and ' +
        'trace-display\\)$')],
    ];
    for (const [query, message] of refusals) {
      const { page, context, errors } = await openPage(session, query);
      assert.equal(await page.evaluate(() => mode13.state), 'error');
      assert.match(await page.evaluate(() => mode13.message), message);
      assert.deepEqual(errors, []);
      await context.close();
    }
  });

  test('touch keys press and release as keys do', async () => {
    const balls = firstPalette('3');
    const { page, context, errors } = await openPage(session, '?arg=2&trace', { hasTouch: true });
    await waitFor(page, () => mode13.framesDrawn >= 20);
    await page.touchscreen.tap(5, 5);
    assert.ok(await page.isVisible('#touch'));
    const box = await page.locator('#touch button[data-code="Space"]').boundingBox();
    const point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    // A finger's tap, down for a few frames (the page's touchscreen.tap lifts at once).
    const cdp = await context.newCDPSession(page);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point] });
    await page.waitForTimeout(80);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await waitFor(page, async (palette) => (await mode13.trace()).includes(`palette ${palette}`),
      balls);
    const trace = await page.evaluate(() => mode13.trace());
    assert.ok(trace.includes('key 39\n') && trace.includes('key B9\n'));
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a tap of an on-screen key in one moment reaches the program every time', async () => {
    const { page, context, errors } = await openPage(session, '?arg=2&trace', { hasTouch: true });
    await waitFor(page, () => mode13.framesDrawn >= 20);
    // Each effect starts by setting its timer's divisor: one more line for each Space taken.
    const starts = async (want) => (await mode13.trace()).split('\n')
      .filter((line) => line.includes(' divisor ')).length >= want;
    const first = await page.evaluate(async () =>
      (await mode13.trace()).split('\n').filter((line) => line.includes(' divisor ')).length);
    for (let tap = 1; tap <= 6; ++tap) {
      // Down and up within a millisecond: a script's click(), or pointer events that a script
      // made, the release in a task of its own (the machine may run in between).
      await page.evaluate((byClick) => {
        const button = document.querySelector('#touch button[data-code="Space"]');
        if (byClick) {
          button.click();
          return null;
        }
        button.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, pointerId: 9 }));
        return new Promise((resolve) => setTimeout(() => {
          button.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, pointerId: 9 }));
          resolve();
        }, 0));
      }, tap % 2 === 0);
      await waitFor(page, starts, first + tap, 10000)
        .catch(() => assert.fail(`tap ${tap} did not reach the program`));
    }
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('Save PNG writes the frame as the launcher\'s screenshot has it', async () => {
    const { page, context, errors } = await openPage(session, '?arg=1&seed=7&clock=machine');
    await waitFor(page, () => mode13.framesDrawn >= 30);
    await page.evaluate(() => mode13.pause(true));
    await waitFor(page, () => mode13.paused);
    await page.mouse.move(400, 300);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
    const name = download.suggestedFilename();
    const number = Number(/^mode13-frame-(\d{6})\.png$/.exec(name)?.[1]);
    assert.ok(number > 0, name);
    const saved = decodePng(readFileSync(await download.path()));
    const native = decodePng(nativeScreenshot(['1', '--seed', '7', '--clock', 'machine'], number));
    assert.equal(saved.colourType, 3);
    assert.deepEqual([saved.width, saved.height], [320, 200]);
    assert.deepEqual(saved.palette, native.palette);
    assert.deepEqual(saved.data, native.data);
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('the picture', () => {
  test('fills the window at 4:3 with black around it', async () => {
    const { shot, frame, at } = await screenAndFrame(session, { width: 1000, height: 600 });
    const { x, y, w, h } = frame.placement;
    assert.deepEqual([x, y, w, h], [100, 0, 800, 600]);
    for (const [px, py] of [[0, 0], [99, 300], [900, 300], [999, 599]]) {
      assert.deepEqual(at(px, py), [0, 0, 0], `(${px}, ${py}) is black`);
    }
    assert.equal(shot.width, 1000);
  });

  test('is exact at whole multiples on both axes (5 x 6 at 1600 x 1200)', async () => {
    const shown = await screenAndFrame(session, { width: 1600, height: 1200 });
    assert.deepEqual(shown.frame.placement, { x: 0, y: 0, w: 1600, h: 1200, factorX: 5,
      factorY: 6, ratio: 1 });
    const wrong = inexactPixels(shown, 5, 6);
    assert.equal(wrong, 0, `${wrong} screen pixels differ from their source pixel`);
  });

  test('blends only across pixel edges when one axis is not whole (4 x 4.8 at 1280 x 960)',
    async () => {
      const { frame, colour, at } = await screenAndFrame(session, { width: 1280, height: 960 });
      assert.equal(frame.placement.factorX, 4);
      assert.equal(frame.placement.factorY, 4);
      let wrong = 0;
      let blended = 0;
      for (let y = 0; y < 960; y++) {
        // Where this row samples the 800 rows of the whole-factor picture, and the source
        // rows of its two taps: only a row between two source rows may blend.
        const v = ((y + 0.5) * 800) / 960 - 0.5;
        const above = Math.floor(Math.max(0, Math.floor(v)) / 4);
        const below = Math.floor(Math.min(799, Math.floor(v) + 1) / 4);
        for (let x = 0; x < 1280; x++) {
          const sx = Math.floor(x / 4);
          const a = colour(frame.pixels[above * 320 + sx]);
          const b = colour(frame.pixels[below * 320 + sx]);
          const got = at(x, y);
          if (above === below) {
            if (got.some((value, c) => Math.abs(value - a[c]) > 1)) wrong++;
          } else {
            blended++;
            if (got.some((value, c) => value < Math.min(a[c], b[c]) - 1 ||
                value > Math.max(a[c], b[c]) + 1)) wrong++;
          }
        }
      }
      assert.ok(blended > 0);
      assert.equal(wrong, 0, `${wrong} screen pixels are blurred inside a source pixel`);
    });
});
