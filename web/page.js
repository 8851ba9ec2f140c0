// The page's script: loads the module, runs the program, draws each new picture with sharp
// scaling, turns keys and touches into scan codes, holds the machine while the tab is hidden,
// and shows the text screen when the program has ended.
import createMode13 from './mode13.js';
import { KeyboardState, programKeys } from './keys.js';
import { encodeIndexedPng } from './png.js';
import { renderTextScreen, textScreenText } from './text_screen.js';

const stage = document.getElementById('stage');
const screen = document.getElementById('screen');
const textScreen = document.getElementById('text-screen');
const message = document.getElementById('message');
const again = document.getElementById('again');
const help = document.getElementById('help');
const saveButton = document.getElementById('save');
const fullscreenButton = document.getElementById('fullscreen');
const linkButton = document.getElementById('link');
const touch = document.getElementById('touch');
const pausedLabel = document.getElementById('paused');

const page = {
  state: 'loading',  // loading, running, ended, error
  framesDrawn: 0,
  frameDrawn: 0,  // the number of the presented frame on the canvas
  runs: 0,
  exitStatus: null,
  latencies: [],  // milliseconds from a key's event to the drawing of the first frame after it
};

function setState(state) {
  page.state = state;
  stage.dataset.state = state;
}

function showMessage(text) {
  message.textContent = text;
  message.hidden = text === '';
}

// ---- The browser's side of the machine's waits.

let module = null;
let wake = null;
let timer = 0;
let waitingUntilSeen = false;
// A turn without a wait comes back through a message, which the browser runs at once; a timer
// would come back after 4 ms at the soonest once timers nest.
const resumer = new MessageChannel();
resumer.port1.onmessage = () => {
  const resume = wake;
  wake = null;
  if (resume) resume();
};
function resumeSoon() {
  resumer.port2.postMessage(0);
}

function pageWait(ms, wakeUp) {
  wake = wakeUp;
  if (ms <= 0) {
    resumeSoon();
  } else {
    timer = setTimeout(() => {
      timer = 0;
      const resume = wake;
      wake = null;
      resume();
    }, ms);
  }
}

// Input arrived: the machine takes it now rather than at the end of its nap.
function wakeEarly() {
  if (timer === 0) return;
  clearTimeout(timer);
  timer = 0;
  resumeSoon();
}

function hidden() {
  return document.visibilityState === 'hidden';
}

function pageWaitUntilSeen(wakeUp) {
  wake = wakeUp;
  if (hidden()) {
    waitingUntilSeen = true;
  } else {
    resumeSoon();
  }
}

// Hidden, the machine pauses (its clock stands still) and the keys are let go; seen again, it
// runs on from where it stood.
function updateHidden() {
  const hide = hidden();
  if (hide) releaseAllKeys();
  if (module) module._mode13_hidden(hide ? 1 : 0);
  wakeEarly();
  if (!hide && waitingUntilSeen) {
    waitingUntilSeen = false;
    resumeSoon();
  }
}

// The user's pause, step and step back, as the window has them.
function control(which) {
  if (!module || page.state !== 'running') return;
  module._mode13_control(which);
  wakeEarly();
  // A step back that cannot be done says why (under the real clock).
  if (which === 2) {
    setTimeout(() => {
      const notice = module.UTF8ToString(module._mode13_notice());
      if (notice !== '') showMessage(`mode13: ${notice}`);
    }, 50);
  }
}

// ---- Keys.

const keyboard = new KeyboardState();
let pendingKey = null;  // {at, handOvers}: a press whose picture is still to be drawn

function sendBytes(bytes) {
  if (!module || page.state !== 'running' || bytes.length === 0) return;
  for (const byte of bytes) module._mode13_key(byte);
  wakeEarly();
}

function pressKey(code, at) {
  if (page.state !== 'running') return;
  const repeat = keyboard.held.has(code);
  sendBytes(keyboard.press(code));
  if (!repeat) pendingKey = { at, handOvers: module._mode13_key_handovers() };
}

function releaseKey(code) {
  sendBytes(keyboard.release(code));
}

function releaseAllKeys() {
  sendBytes(keyboard.releaseAll());
  for (const button of touch.querySelectorAll('.pressed')) button.classList.remove('pressed');
}

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else if (stage.requestFullscreen) {
    stage.requestFullscreen().catch(() => {});
  }
}

window.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  if (event.code === 'KeyF' && !event.repeat) {
    toggleFullscreen();
    event.preventDefault();
    return;
  }
  if ((event.code === 'KeyP' || event.code === 'Pause') && !event.repeat) {
    control(0);
    event.preventDefault();
    return;
  }
  if (event.code === 'Period' || event.code === 'Comma') {
    control(event.code === 'Period' ? 1 : 2);
    event.preventDefault();
    return;
  }
  if (event.code === 'KeyL' && !event.repeat) {
    copyLink();
    event.preventDefault();
    return;
  }
  if (!programKeys.has(event.code) || page.state !== 'running') return;
  event.preventDefault();
  pressKey(event.code, event.timeStamp);
});
window.addEventListener('keyup', (event) => {
  if (!programKeys.has(event.code)) return;
  if (keyboard.held.has(event.code)) event.preventDefault();
  releaseKey(event.code);
});
window.addEventListener('blur', releaseAllKeys);
window.addEventListener('pagehide', releaseAllKeys);
document.addEventListener('visibilitychange', updateHidden);

// On-screen keys, for touch screens: shown once the screen is touched, or from the start when
// the pointer is coarse.
function showTouchKeys() {
  touch.hidden = false;
}
if (window.matchMedia('(pointer: coarse)').matches) showTouchKeys();
window.addEventListener('touchstart', showTouchKeys, { once: true, passive: true });
for (const button of touch.querySelectorAll('button')) {
  const code = button.dataset.code;
  button.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    try {
      button.setPointerCapture(event.pointerId);
    } catch {
      // A pointer event made by a script has no pointer to capture; the key works all the same.
    }
    button.classList.add('pressed');
    pressKey(code, event.timeStamp);
  });
  // Activation without a pointer (a script's click(), Enter on a focused button, a screen reader)
  // is a tap: down and up at once, which the backend holds down for two frames.
  button.addEventListener('click', (event) => {
    if (event.detail !== 0) return;
    pressKey(code, event.timeStamp);
    releaseKey(code);
  });
  const up = () => {
    button.classList.remove('pressed');
    releaseKey(code);
  };
  button.addEventListener('pointerup', up);
  button.addEventListener('pointercancel', up);
  button.addEventListener('lostpointercapture', up);
  button.addEventListener('contextmenu', (event) => event.preventDefault());
}

// ---- The picture: the 4:3 rectangle the window would use, enlarged by whole factors without
// blending on the canvas, and the remainder smoothed by the browser when it scales the canvas.

// The drawing happens on a worker when the browser lets a canvas move there, so that the main
// thread stays free for the program and the input; otherwise here.
const painter = { worker: null, spare: null, busy: false, drawn: -1 };
let mainContext = null;
const source = document.createElement('canvas');
source.width = 320;
source.height = 200;
if (screen.transferControlToOffscreen && window.Worker) {
  const offscreen = screen.transferControlToOffscreen();
  painter.worker = new Worker('draw_worker.js');
  painter.worker.postMessage({ canvas: offscreen }, [offscreen]);
  painter.worker.onmessage = ({ data }) => {
    painter.spare = data.rgba;
    painter.busy = false;
    painter.drawn = data.generation;
    noteDrawn(data.generation, performance.now());
    update();  // a picture that came while this one was drawn
  };
} else {
  mainContext = screen.getContext('2d', { alpha: false });
}
let placement = null;

function place() {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.round(stage.clientWidth * ratio);
  const height = Math.round(stage.clientHeight * ratio);
  const values = module
    ? new Int32Array(module.HEAPU8.buffer, module._mode13_layout(width, height), 6)
    : [0, 0, 0, 0, 1, 1];
  const [x, y, w, h, factorX, factorY] = values;
  placement = { x, y, w, h, factorX, factorY, ratio };
  for (const element of [screen, textScreen]) {
    element.style.left = `${x / ratio}px`;
    element.style.top = `${y / ratio}px`;
    element.style.width = `${w / ratio}px`;
    element.style.height = `${h / ratio}px`;
  }
  textScreen.style.fontSize = `${textFontSize(w / ratio)}px`;
  if (painter.worker) {
    painter.worker.postMessage({ width: 320 * factorX, height: 200 * factorY });
  } else {
    screen.width = 320 * factorX;
    screen.height = 200 * factorY;
    mainContext.imageSmoothingEnabled = false;
    mainContext.drawImage(source, 0, 0, screen.width, screen.height);
  }
}

// The monospace font's advance as a share of its size, measured once: 80 columns fill the width.
let advancePerEm = 0;
function textFontSize(width) {
  if (advancePerEm === 0) {
    const probe = document.createElement('canvas').getContext('2d');
    probe.font = `100px ${getComputedStyle(textScreen).fontFamily}`;
    advancePerEm = probe.measureText('M'.repeat(10)).width / 1000 || 0.6;
  }
  return width / 80 / advancePerEm;
}

// False while the worker is still drawing the last frame: the newest one goes next time.
function drawPicture(generation) {
  if (!module || module._mode13_rgba() === 0) return false;
  const rgba = new Uint8Array(module.HEAPU8.buffer, module._mode13_rgba(), 320 * 200 * 4);
  if (painter.worker) {
    if (painter.busy) return false;
    const bytes = painter.spare ?? new ArrayBuffer(rgba.length);
    painter.spare = null;
    new Uint8Array(bytes).set(rgba);
    painter.busy = true;
    painter.worker.postMessage({ rgba: bytes, generation }, [bytes]);
    return true;
  }
  const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length);
  source.getContext('2d').putImageData(new ImageData(pixels, 320, 200), 0, 0);
  mainContext.drawImage(source, 0, 0, screen.width, screen.height);
  painter.drawn = generation;
  return true;
}

// The picture that the last animation frame chose goes to the canvas, as soon as the worker is
// free (with one) or at once (without).
let drawnGeneration = -1;
function update() {
  if (!module || page.state !== 'running') return;
  const generation = module._mode13_generation();
  if (generation === drawnGeneration || !drawPicture(generation)) return;
  drawnGeneration = generation;
  pausedLabel.hidden = module._mode13_paused() !== 1;
  page.framesDrawn++;
  // Milliseconds from the navigation (the document's time origin) to the first picture drawn.
  if (page.firstFrameMs === undefined) page.firstFrameMs = performance.now();
  page.frameDrawn = module._mode13_frame();
  if (pendingKey && pendingKey.generation === undefined &&
      module._mode13_key_handovers() > pendingKey.handOvers &&
      page.frameDrawn > module._mode13_key_frame()) {
    pendingKey.generation = generation;
  }
  if (!painter.worker) noteDrawn(generation, performance.now());
}

// A key's latency ends when the first frame presented after the machine took it is drawn.
function noteDrawn(generation, now) {
  if (!pendingKey || pendingKey.generation === undefined || generation < pendingKey.generation) {
    return;
  }
  page.latencies.push(now - pendingKey.at);
  if (page.latencies.length > 1000) page.latencies.shift();
  pendingKey = null;
}

// Each animation frame is a refresh of the display: the machine's side chooses the picture that
// this refresh shows (evenly spaced frames, or each frame for the same number of refreshes).
// A machine that waits (for the refreshes, under smooth motion) goes on at once, in this task
// once the picture is on its way: a turn through the message channel would cost the main
// thread a task more on every refresh.
function onAnimationFrame(timestamp) {
  requestAnimationFrame(onAnimationFrame);
  if (module && page.state === 'running') module._mode13_refresh(timestamp);
  update();
  if (timer !== 0 && page.state === 'running') {
    clearTimeout(timer);
    timer = 0;
    const resume = wake;
    wake = null;
    if (resume) resume();
  }
}

new ResizeObserver(() => place()).observe(stage);
document.addEventListener('fullscreenchange', place);

// ---- Controls that fade: the key help once, the bar and the cursor whenever the mouse rests.

setTimeout(() => help.classList.add('faded'), 6000);
let idleTimer = 0;
function wakeControls() {
  stage.classList.remove('idle');
  clearTimeout(idleTimer);
  idleTimer = setTimeout(() => stage.classList.add('idle'), 2500);
}
stage.addEventListener('pointermove', wakeControls);
stage.addEventListener('pointerdown', wakeControls);
wakeControls();

fullscreenButton.addEventListener('click', toggleFullscreen);
if (!document.fullscreenEnabled) fullscreenButton.hidden = true;

function currentFrame() {
  return {
    number: module._mode13_frame(),
    mode: module._mode13_mode(),
    pixels: new Uint8Array(module.HEAPU8.buffer, module._mode13_pixels(), 64000).slice(),
    dac: new Uint8Array(module.HEAPU8.buffer, module._mode13_dac(), 768).slice(),
  };
}

async function saveFrame() {
  if (!module || page.state !== 'running') return;
  const frame = currentFrame();
  const png = await encodeIndexedPng(frame.pixels, 320, 200, frame.dac);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([png], { type: 'image/png' }));
  link.download = `mode13-frame-${String(frame.number).padStart(6, '0')}.png`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}
saveButton.addEventListener('click', saveFrame);

// ---- The link that plays this run again.

// Longer addresses are cut short by some browsers, servers and chat programs.
const longestLink = 8000;

// The page's query as the page reads it: %XX decoded, + standing for itself.
function queryPairs() {
  return location.search.replace(/^\?/, '').split('&').filter((pair) => pair !== '')
    .map((pair) => {
      const equals = pair.indexOf('=');
      const name = equals < 0 ? pair : pair.slice(0, equals);
      const value = equals < 0 ? '' : pair.slice(equals + 1);
      return [decodeURIComponent(name), decodeURIComponent(value)];
    });
}

function encodeValue(value) {
  return encodeURIComponent(value).replace(/%2C/g, ',').replace(/%3A/g, ':').replace(/%2B/g, '+');
}

// The address of this page with the run's seed, the machine clock and its keys: the query's own
// scripted keys, then the input log (which holds whatever an earlier link replayed). Returns
// {link} or {error}.
function shareLink() {
  if (!module || page.runs === 0) return { error: 'mode13: there is no run to share yet' };
  if (module._mode13_machine_clock() !== 1) {
    return { error: 'mode13: a run under the real clock cannot be played again; use clock=machine' };
  }
  const kept = [];
  let scripted = [];
  for (const [name, value] of queryPairs()) {
    if (name === 'keys') {
      // An input log's events (machine times, holds) are in the log again.
      scripted = scripted.concat(value.split(',').filter(
        (event) => event !== '' && !/^[mp][0-9]/.test(event) && !/:hold$/.test(event)));
    } else if (name !== 'seed' && name !== 'clock') {
      kept.push(`${encodeURIComponent(name)}=${encodeValue(value)}`);
    }
  }
  const log = module.UTF8ToString(module._mode13_input_log());
  const keys = scripted.concat(log === '' ? [] : log.split(','));
  kept.push(`seed=${module._mode13_seed()}`, 'clock=machine');
  if (keys.length > 0) kept.push(`keys=${encodeValue(keys.join(','))}`);
  const link = `${location.origin}${location.pathname}?${kept.join('&')}`;
  if (link.length > longestLink) {
    return {
      error: `mode13: the link would be ${link.length} characters long, more than the ` +
        `${longestLink} that links keep safely: this run is too long to share as a link`,
    };
  }
  return { link };
}

async function copyLink() {
  const shared = shareLink();
  if (shared.error) {
    showMessage(shared.error);
    return;
  }
  try {
    await navigator.clipboard.writeText(shared.link);
    showMessage('Link copied: it plays this run again from the start, then the keys are yours');
  } catch {
    showMessage(`Copy this link: ${shared.link}`);
  }
  setTimeout(() => {
    if (message.textContent.startsWith('Link copied')) showMessage('');
  }, 4000);
}
linkButton.addEventListener('click', copyLink);

// ---- Runs.

function glyphRows() {
  return module.UTF8ToString(module._mode13_text_glyphs());
}

async function run() {
  textScreen.hidden = true;
  again.hidden = true;
  screen.hidden = false;
  saveButton.disabled = false;
  showMessage('');
  drawnGeneration = -1;
  page.runs++;
  setState('running');
  const status = await module.ccall('mode13_run', 'number', [], [], { async: true });
  releaseAllKeys();
  pausedLabel.hidden = true;
  page.exitStatus = status;
  screen.hidden = true;
  saveButton.disabled = true;
  const cells = new Uint8Array(module.HEAPU8.buffer, module._mode13_text_cells(), 4000);
  renderTextScreen(textScreen, glyphRows(), cells);
  textScreen.hidden = false;
  showMessage(module.UTF8ToString(module._mode13_message()));
  again.hidden = false;
  setState('ended');
  again.focus();
}
again.addEventListener('click', () => {
  if (page.state === 'ended') run();
});

function fail(text) {
  screen.hidden = true;
  saveButton.disabled = true;
  showMessage(text);
  setState('error');
}

// What a test or a curious visitor may ask the page (from the console: mode13.trace()).
window.mode13 = {
  get state() { return page.state; },
  get framesDrawn() { return page.framesDrawn; },
  get firstFrameMs() { return page.firstFrameMs; },
  get frameDrawn() { return page.frameDrawn; },
  get runs() { return page.runs; },
  get exitStatus() { return page.exitStatus; },
  get placement() { return placement; },
  // Whether the canvas shows the newest picture.
  get pictureDrawn() { return !module || painter.drawn === module._mode13_generation(); },
  get latencies() { return page.latencies.slice(); },
  get message() { return message.hidden ? '' : message.textContent; },
  trace: () => (module ? module.UTF8ToString(module._mode13_trace()) : ''),
  textScreen: () => (module ? textScreenText(glyphRows()) : ''),
  frame: () => currentFrame(),
  // The link that Copy link puts in the clipboard: {link} or {error}.
  shareLink: () => shareLink(),
  get paused() { return module ? module._mode13_paused() === 1 : false; },
  // Pauses or resumes the machine, as P does.
  pause(paused) {
    if (module && (module._mode13_paused() === 1) !== paused) control(0);
  },
};

async function start() {
  try {
    module = await createMode13({
      pageWait,
      pageWaitUntilSeen,
      pagePicture: () => {
        if (painter.worker) update();
      },
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
    });
  } catch (error) {
    fail(`mode13: the program could not be loaded (${error})`);
    return;
  }
  place();
  updateHidden();
  requestAnimationFrame(onAnimationFrame);
  const status = module.ccall('mode13_configure', 'number', ['string'], [location.search]);
  if (status !== 0) {
    fail(module.UTF8ToString(module._mode13_error()));
    return;
  }
  run();
}

start();
