// Times each effect's frames in this browser and shows them; window.mode13Timings holds the
// figures (seconds per frame by effect) once done. ?frames=N times N frames of each.
import createMode13 from './mode13.js';

const effects = [['1', 'cube'], ['2', 'tunnel'], ['3', 'balls'], ['4', 'wave']];

async function start() {
  const results = document.getElementById('results');
  const module = await createMode13({ pageWait: () => {}, pageWaitUntilSeen: () => {}, pagePicture: () => {} });
  const frames = Number(new URLSearchParams(location.search).get('frames')) || 1000;
  const timings = {};
  const lines = [];
  for (const [argument, name] of effects) {
    // A turn for the browser between effects, so that the page can show progress.
    await new Promise((resolve) => setTimeout(resolve, 0));
    // Each effect runs once untimed first. A timed run enters the program once and loops until
    // its frames are done, and the browser swaps a function's code for its optimising compiler's
    // only when the function is next called; in the page every wait enters the program again
    // (the stack is rewound by calling it), but here nothing waits, so the first run would be
    // timed on the baseline compiler's code. The pause lets the background compile finish.
    module._mode13_time_frames(argument.charCodeAt(0), 50, Math.min(frames, 200));
    await new Promise((resolve) => setTimeout(resolve, 50));
    const seconds = module._mode13_time_frames(argument.charCodeAt(0), 50, frames);
    timings[name] = seconds;
    lines.push(`${name.padEnd(8)} ${(seconds * 1e6).toFixed(1).padStart(8)} µs per frame`);
    results.textContent = lines.join('\n');
  }
  window.mode13Timings = timings;
}

start();
