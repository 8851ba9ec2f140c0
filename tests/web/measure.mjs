// The page's cost figures, printed beside the native ones (not a test: the figures depend on the
// computer, and a shared one is noisy). Usage, through tools/web.sh measure NATIVE_BUILD:
//   node tests/web/measure.mjs NATIVE_PROGRAM_BENCH
// MODE13_MEASURE_ROUNDS sets how many rounds of the cost per frame are taken in turn (5).
// Prints: each effect's cost per frame in the browser and natively; the share of time the
// page's main thread is busy while an effect plays at 70 Hz; the time from navigation to the
// first frame drawn; key-to-picture latency; the CRT look's drawing per refresh; the size of the
// web folder.
import { execFileSync } from 'node:child_process';
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { openPage, site, startBrowser, waitFor } from './harness.mjs';

const effects = { 1: 'cube', 2: 'tunnel', 3: 'balls', 4: 'wave' };
const [programBench] = process.argv.slice(2);
if (!programBench) {
  console.error('usage: node tests/web/measure.mjs NATIVE_PROGRAM_BENCH');
  process.exit(2);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const session = await startBrowser();
try {
  // ---- Cost per frame: the same timed runs in wasm and natively, in turn for a few rounds. A
  // shared host moves wall times by up to 2x from minute to minute, so each side's least figure
  // is set beside the other's (and the medians shown), rather than one run of each.
  const rounds = Number(process.env.MODE13_MEASURE_ROUNDS) || 5;
  const wasmUs = {};
  const nativeUs = {};
  for (const name of Object.values(effects)) {
    wasmUs[name] = [];
    nativeUs[name] = [];
  }
  for (let round = 0; round < rounds; ++round) {
    const bench = await openPage(session, 'bench.html?frames=1000', { waitForPage: false });
    await bench.page.waitForFunction(() => window.mode13Timings, null, { timeout: 300000 });
    const wasm = await bench.page.evaluate(() => window.mode13Timings);
    await bench.context.close();
    const report = JSON.parse(execFileSync(programBench,
      ['--benchmark_format=json', '--benchmark_filter=programFrames'], { encoding: 'utf8' }));
    for (const [number, name] of Object.entries(effects)) {
      const entry = report.benchmarks.find((b) =>
        b.name.startsWith(`programFrames/effect:${number}`) && b.run_type !== 'aggregate');
      wasmUs[name].push(wasm[name] * 1e6);
      nativeUs[name].push(entry.real_time);  // microseconds
    }
  }
  console.log(`cost per frame (whole program and machine, headless, machine clock; least and ` +
    `median of ${rounds} rounds in turn)`);
  for (const name of Object.values(effects)) {
    const least = (values) => Math.min(...values);
    const figures = (values) =>
      `${least(values).toFixed(1).padStart(7)} µs (median ${median(values).toFixed(1)})`;
    console.log(`  ${name.padEnd(7)} wasm ${figures(wasmUs[name])}  native ` +
      `${figures(nativeUs[name])}  ratio ${(least(wasmUs[name]) / least(nativeUs[name])).toFixed(2)}`);
  }

  // ---- The main thread's busy share while each effect plays in a visible page.
  console.log('main thread busy at 70 Hz (1280 x 960 window, 5 s after 2 s of warming up)');
  for (const [number, name] of Object.entries(effects)) {
    const { page, context } = await openPage(session, `?arg=${number}`,
      { viewport: { width: 1280, height: 960 } });
    await waitFor(page, () => mode13.framesDrawn >= 20);
    await page.waitForTimeout(2000);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const busy = async () => {
      const { metrics } = await cdp.send('Performance.getMetrics');
      return metrics.find((m) => m.name === 'TaskDuration').value;
    };
    const frame0 = await page.evaluate(async () => (await mode13.frame()).number);
    const busy0 = await busy();
    const start = Date.now();
    await page.waitForTimeout(5000);
    const seconds = (Date.now() - start) / 1000;
    const share = (await busy()) - busy0;
    const frames = (await page.evaluate(async () => (await mode13.frame()).number)) - frame0;
    console.log(`  ${name.padEnd(7)} ${(100 * share / seconds).toFixed(1).padStart(5)} % busy, ` +
      `${(frames / seconds).toFixed(1)} frames presented per second`);
    await context.close();
  }

  // ---- Navigation to the first picture drawn, over fresh loads (each its own context, so
  // nothing is cached), from the local server.
  const firsts = [];
  for (let i = 0; i < 7; i++) {
    const { page, context } = await openPage(session, '?arg=2', { waitForPage: false });
    await waitFor(page, () => window.mode13 && mode13.firstFrameMs !== undefined);
    firsts.push(await page.evaluate(() => mode13.firstFrameMs));
    await context.close();
  }
  console.log(`navigation to first frame over ${firsts.length} loads: median ` +
    `${median(firsts).toFixed(0)} ms, longest ${Math.max(...firsts).toFixed(0)} ms`);

  // ---- Key to picture: from the key's event to the drawing of the first frame presented after
  // the machine took the key (the display's refresh comes on top).
  const { page, context } = await openPage(session, '?arg=2');
  await waitFor(page, () => mode13.framesDrawn >= 20);
  for (let i = 0; i < 30; i++) {
    await page.keyboard.press(i % 2 ? 'ArrowUp' : 'ArrowDown', { delay: 60 });
    await page.waitForTimeout(90 + (i * 37) % 50);
  }
  const latencies = await page.evaluate(() => mode13.latencies);
  await context.close();
  console.log(`key to picture over ${latencies.length} presses: median ` +
    `${median(latencies).toFixed(1)} ms, longest ${Math.max(...latencies).toFixed(1)} ms`);

  // ---- The CRT look's drawing per refresh in the machine's worker (WebGL 2; headless Chromium
  // draws with SwiftShader), each drawing waited for, at a 1280 x 960 and a 640 x 480 window.
  for (const [width, height] of [[1280, 960], [640, 480]]) {
    const look = await openPage(session, '?arg=2&seed=1&clock=machine&keys=f30:pause&look=crt',
      { viewport: { width, height } });
    await waitFor(look.page, () => mode13.paused && mode13.look === 'crt' && mode13.pictureDrawn);
    const times = [];
    for (let round = 0; round < 5; round++) {
      times.push(await look.page.evaluate(() => mode13.lookTiming()));
    }
    await look.context.close();
    console.log(`crt look per refresh at ${width} x ${height}: least ` +
      `${Math.min(...times).toFixed(2)} ms, median ${median(times).toFixed(2)} ms (5 rounds of 60)`);
  }

  const bytes = readdirSync(site).reduce((n, file) => n + statSync(join(site, file)).size, 0);
  const files = readdirSync(site).map((file) => `${file} ${statSync(join(site, file)).size}`);
  console.log(`web folder: ${bytes} bytes (${(bytes / 1024).toFixed(0)} KiB): ${files.join(', ')}`);
} finally {
  await session.close();
}
