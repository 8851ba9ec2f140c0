// The page's looks in headless Chromium: the CRT look drawn with WebGL 2 (SwiftShader) read back
// from the canvas is the CPU reference's picture within 2/255 at the canvas's device pixels, C
// turns between the looks with the title and the button following, and a browser without WebGL
// shows the sharp look, exact, and says why.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { inexactPixels, openPage, screenAndFrame, startBrowser, waitFor } from './harness.mjs';

// The tunnel standing still at frame 30, under the machine clock: the same picture every time.
const standing = '?arg=2&seed=1&clock=machine&keys=f30:pause';

async function openStanding(session, query, options) {
  const opened = await openPage(session, query, options);
  await waitFor(opened.page, () => mode13.paused && mode13.frameDrawn === 30 &&
    mode13.pictureDrawn);
  return opened;
}

describe('with WebGL 2', () => {
  let session;
  before(async () => {
    session = await startBrowser();
  });
  after(async () => {
    await session?.close();
  });

  // 800 x 600 (1.5 device pixels a scanline: soft, three scanlines a row, no mask), 1280 x 960
  // (2.4: the mask, two scanlines a row), and 640 x 480 at two device pixels a CSS pixel, whose
  // canvas is 1280 x 960 device pixels.
  for (const [width, height, scale] of [[800, 600, 1], [1280, 960, 1], [640, 480, 2]]) {
    test(`the CRT look is the CPU reference's within 2/255 at ${width} x ${height} x ${scale}`,
      async () => {
        const { page, context, errors } = await openStanding(session, `${standing}&look=crt`,
          { viewport: { width, height }, deviceScaleFactor: scale });
        await waitFor(page, () => mode13.look === 'crt');
        const check = await page.evaluate(() => mode13.lookCheck());
        assert.equal(check.look, 'crt');
        assert.deepEqual([check.width, check.height], [width * scale, height * scale]);
        assert.ok(check.largest <= 2, `the canvas is ${check.largest}/255 from the reference`);
        assert.equal(await page.title(), 'mode13 (crt)');
        // The CRT canvas is shown, at the 4:3 rectangle's CSS size.
        const shown = await page.evaluate(() => {
          const crt = document.getElementById('crt');
          return { crt: !crt.hidden, screen: !document.getElementById('screen').hidden,
            cssWidth: crt.getBoundingClientRect().width };
        });
        assert.deepEqual(shown, { crt: true, screen: false, cssWidth: width });
        assert.deepEqual(errors, []);
        await context.close();
      });
  }

  test('C turns between the looks; the title and the button say which', async () => {
    const { page, context, errors } = await openStanding(session, standing);
    const state = () => page.evaluate(() => ({
      look: mode13.look,
      title: document.title,
      button: document.getElementById('look').textContent,
      crt: !document.getElementById('crt').hidden,
      screen: !document.getElementById('screen').hidden,
    }));
    const sharp = { look: 'sharp', title: 'mode13 (sharp)', button: 'Look: sharp', crt: false,
      screen: true };
    const crt = { look: 'crt', title: 'mode13 (crt)', button: 'Look: CRT', crt: true,
      screen: false };
    assert.deepEqual(await state(), sharp);
    await page.keyboard.press('KeyC');
    await waitFor(page, () => mode13.look === 'crt');
    assert.deepEqual(await state(), crt);
    const check = await page.evaluate(() => mode13.lookCheck());
    assert.ok(check.largest <= 2, `the canvas is ${check.largest}/255 from the reference`);
    await page.click('#look');
    await waitFor(page, () => mode13.look === 'sharp');
    assert.deepEqual(await state(), sharp);
    // The key is the page's own: the program never saw it.
    assert.equal(await page.evaluate(() => mode13.frameDrawn), 30);
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('without WebGL', () => {
  let session;
  before(async () => {
    // No GPU and no software rasteriser: no WebGL at all.
    session = await startBrowser(undefined, ['--disable-software-rasterizer']);
  });
  after(async () => {
    await session?.close();
  });

  test('look=crt leaves the picture sharp and exact, and says why', async () => {
    const shown = await screenAndFrame(session, { width: 1600, height: 1200 },
      { query: '?arg=3&seed=1&clock=machine&look=crt' });
    assert.equal(shown.frame.look, 'sharp');
    assert.match(shown.frame.message, /^mode13: the crt look needs WebGL 2 .*the picture stays sharp$/);
    const wrong = inexactPixels(shown, 5, 6);
    assert.equal(wrong, 0, `${wrong} screen pixels differ from their source pixel`);
  });
});
