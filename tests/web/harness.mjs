// What the browser tests share: the system's Chromium driven headless, the web folder on a
// loopback server, the native launcher for reference runs, and the page's own questions.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { accessSync, constants, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { chromium } from 'playwright-core';
import { serveFolder } from '../../tools/web_serve.mjs';
import { decodePng } from './png_decode.mjs';

export const site = process.env.MODE13_SITE;
export const launcher = process.env.MODE13_LAUNCHER;
if (!site || !launcher) {
  throw new Error('set MODE13_SITE (the web folder) and MODE13_LAUNCHER (the native mode13)');
}

function findChromium() {
  if (process.env.MODE13_CHROMIUM) return process.env.MODE13_CHROMIUM;
  for (const folder of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      try {
        accessSync(join(folder, name), constants.X_OK);
        return join(folder, name);
      } catch {}
    }
  }
  throw new Error('no chromium on PATH (tools/web.sh setup installs it)');
}

// One browser and one server (of the web folder, or another) for a test file; each test opens its
// own pages. `extraArgs` go to Chromium beside the usual ones.
export async function startBrowser(folder = site, extraArgs = []) {
  const server = await serveFolder(folder);
  const browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    // The sandbox needs an unprivileged user; as root Chromium runs only without it.
    chromiumSandbox: process.getuid() !== 0,
    args: [
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...extraArgs,
    ],
  });
  const base = `http://127.0.0.1:${server.address().port}/`;
  return {
    base,
    browser,
    async close() {
      await browser.close();
      await new Promise((done) => server.close(done));
    },
  };
}

// A page with every console error and uncaught exception collected in `errors`. options.beforeLoad
// (context) may prepare the browser context (scripts, routes) before the page loads;
// options.deviceScaleFactor gives the display's device pixels per CSS pixel (1).
export async function openPage(session, query, options = {}) {
  const context = await session.browser.newContext({
    viewport: options.viewport ?? { width: 800, height: 600 },
    deviceScaleFactor: options.deviceScaleFactor ?? 1,
    acceptDownloads: true,
    hasTouch: options.hasTouch ?? false,
  });
  await options.beforeLoad?.(context);
  const page = await context.newPage();
  const errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(session.base + query);
  if (options.waitForPage ?? true) {
    await page.waitForFunction(() => window.mode13 && mode13.state !== 'loading');
  }
  return { page, context, errors };
}

// Polls the predicate in the page until it holds. It may be async (what the page asks its
// machine's worker comes as a promise), which waitForFunction would take as true at once.
export async function waitFor(page, predicate, arg, timeout = 30000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await page.evaluate(predicate, arg);
    if (value) return value;
    if (Date.now() > deadline) {
      throw new Error(`waited ${timeout} ms in vain for ${predicate.toString().slice(0, 200)}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The native launcher's run: its standard output and its trace.
export function nativeRun(args) {
  const folder = mkdtempSync(join(tmpdir(), 'mode13-native-'));
  try {
    const trace = join(folder, 'trace');
    const stdout = execFileSync(launcher, [...args, '--output', 'headless', '--trace', trace], {
      encoding: 'utf8',
    });
    return { stdout, trace: readFileSync(trace, 'utf8') };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

export function nativeScreenshot(args, frame) {
  const folder = mkdtempSync(join(tmpdir(), 'mode13-native-'));
  try {
    const file = join(folder, 'shot.png');
    execFileSync(launcher, [...args, '--output', 'headless', '--frames', String(frame),
      '--screenshot', `${frame}:${file}`]);
    return readFileSync(file);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

export function traceLines(trace, event) {
  return trace.split('\n').filter((line) => line.split(' ')[1] === event);
}

// The screen as the browser composed it, against the frame it shows.
// options: openPage's, and `query` (the balls, seeded, under the machine clock).
export async function screenAndFrame(session, viewport, options = {}) {
  const { page, context, errors } = await openPage(session,
    options.query ?? '?arg=3&seed=1&clock=machine', { ...options, viewport });
  await waitFor(page, () => mode13.framesDrawn >= 40);
  await page.evaluate(() => mode13.pause(true));
  await waitFor(page, () => mode13.paused);
  // The key help, the buttons, the pause label, the timeline and any message are put away at once.
  await page.addStyleTag({
    content: '#help, #bar, #paused, #timeline-bar, #message { display: none !important; }',
  });
  // The newest picture is on the canvas, and the browser has shown it.
  await waitFor(page, () => mode13.pictureDrawn);
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() =>
    requestAnimationFrame(done))));
  const frame = await page.evaluate(async () => {
    const { pixels, dac } = await mode13.frame();
    return { pixels: Array.from(pixels), dac: Array.from(dac), placement: mode13.placement,
      look: mode13.look, message: mode13.message };
  });
  const shot = decodePng(await page.screenshot());
  assert.deepEqual(errors, []);
  await context.close();
  const colour = (index) => [0, 1, 2].map((c) => {
    const six = frame.dac[index * 3 + c];
    return (six << 2) | (six >> 4);
  });
  const at = (x, y) => Array.from(shot.data.subarray((y * shot.width + x) * shot.channels,
    (y * shot.width + x) * shot.channels + 3));
  return { shot, frame, colour, at };
}

// How many screen pixels of screenAndFrame's result differ from their source pixel, where the
// picture fills the screen at whole factors.
export function inexactPixels({ frame, colour, at }, factorX, factorY) {
  const { w, h } = frame.placement;
  let wrong = 0;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const expected = colour(frame.pixels[Math.floor(y / factorY) * 320 + Math.floor(x / factorX)]);
      if (at(x, y).some((v, c) => v !== expected[c])) wrong++;
    }
  }
  return wrong;
}
