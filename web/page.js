// The page's script: starts the machine's worker (machine_worker.js, which runs the program and
// draws) and keeps the document: the input it forwards, the canvas's place and size, the
// messages, the paused label, the timeline, the text screen when the program has ended, Save,
// Copy link.
import { installInput } from './page_input.js';
import { saveFramePng, shareLink } from './share.js';
import { renderTextScreen, textScreenText } from './text_screen.js';
import { installTimeline } from './timeline.js';

const stage = document.getElementById('stage');
const screen = document.getElementById('screen');
const crtScreen = document.getElementById('crt');
const textScreen = document.getElementById('text-screen');
const message = document.getElementById('message');
const again = document.getElementById('again');
const help = document.getElementById('help');
const saveButton = document.getElementById('save');
const fullscreenButton = document.getElementById('fullscreen');
const linkButton = document.getElementById('link');
const lookButton = document.getElementById('look');
const touch = document.getElementById('touch');
const pausedLabel = document.getElementById('paused');

const page = {
  state: 'loading',  // loading, running, ended, error
  runs: 0,
  exitStatus: null,
  latencies: [],  // milliseconds from a key's event to the drawing of the first frame after it
  status: { framesDrawn: 0, frameDrawn: 0, drawn: -1, generation: 0, paused: false },
  glyphRows: '',
  placement: null,
  look: 'sharp',
  lookRefused: false,  // the CRT look could not be had, and the page said so
};

function setState(state) {
  page.state = state;
  stage.dataset.state = state;
}

function showMessage(text) {
  message.textContent = text;
  message.hidden = text === '';
}

// ---- The machine's worker and its answers.

// The document started the worker (so that the module loads while this script does), unless
// the browser refused it one.
const worker = window.machineWorker ?? null;
const post = (message, transfer) => worker?.postMessage(message, transfer ?? []);
const questions = new Map();
let lastQuestion = 0;
// The worker's answer to `what` (trace, frame, share), or null before the module is loaded.
function ask(what) {
  const id = ++lastQuestion;
  return new Promise((resolve) => {
    questions.set(id, resolve);
    post({ type: 'ask', id, what });
  });
}

function control(which) {
  if (page.state === 'running') post({ type: 'control', which });
}

const timeline = installTimeline({
  bar: document.getElementById('timeline-bar'),
  range: document.getElementById('timeline'),
  time: document.getElementById('timeline-time'),
  frame: document.getElementById('timeline-frame'),
  pause: document.getElementById('pause'),
  back: document.getElementById('step-back'),
  step: document.getElementById('step'),
}, {
  stand: (frame, preview) => {
    if (page.state === 'running') post({ type: 'stand', frame, preview });
  },
  control,
});

const input = installInput({
  running: () => page.state === 'running',
  sendKeys: (bytes, at) => post({ type: 'keys', bytes, at }),
  control,
  hidden: (hidden) => post({ type: 'hidden', hidden }),
  copyLink: () => copyLink(),
  toggleFullscreen,
  toggleLook: () => askLook(page.look === 'crt' ? 'sharp' : 'crt'),
}, touch);

// ---- The picture: the 4:3 rectangle the window would use, enlarged by whole factors without
// blending on the canvas, and the remainder smoothed by the browser when it scales the canvas.
// The worker draws on the canvas when the browser lets it move there; otherwise the worker
// sends each new picture and it is drawn here.

const painter = { context: null, source: null, spare: null };
const offscreen = screen.transferControlToOffscreen ? screen.transferControlToOffscreen() : null;
const crtOffscreen = offscreen ? crtScreen.transferControlToOffscreen() : null;
if (!offscreen) {
  painter.context = screen.getContext('2d', { alpha: false });
  painter.source = document.createElement('canvas');
  painter.source.width = 320;
  painter.source.height = 200;
}

function stageSize() {
  const ratio = window.devicePixelRatio || 1;
  return {
    width: Math.round(stage.clientWidth * ratio),
    height: Math.round(stage.clientHeight * ratio),
  };
}

function applyPlacement(placement) {
  const ratio = window.devicePixelRatio || 1;
  const { x, y, w, h, factorX, factorY } = placement;
  page.placement = { ...placement, ratio };
  for (const element of [screen, crtScreen, textScreen]) {
    element.style.left = `${x / ratio}px`;
    element.style.top = `${y / ratio}px`;
    element.style.width = `${w / ratio}px`;
    element.style.height = `${h / ratio}px`;
  }
  textScreen.style.fontSize = `${textFontSize(w / ratio)}px`;
  if (painter.context) {
    screen.width = 320 * factorX;
    screen.height = 200 * factorY;
    painter.context.imageSmoothingEnabled = false;
    painter.context.drawImage(painter.source, 0, 0, screen.width, screen.height);
  }
}

// ---- The look: the worker draws the sharp look on #screen and the CRT look on #crt (WebGL 2),
// and answers with the look it draws; the page shows that canvas, and names the look in the title
// and on its button. Where the CRT look cannot be had the page says why, once.

function askLook(look) {
  if (page.state === 'running') post({ type: 'look', look });
}

function showLook({ look, refused }) {
  page.look = look;
  const drawing = page.state === 'running';
  screen.hidden = !drawing || look === 'crt';
  crtScreen.hidden = !drawing || look !== 'crt';
  document.title = `mode13 (${look})`;
  lookButton.textContent = look === 'crt' ? 'Look: CRT' : 'Look: sharp';
  lookButton.setAttribute('aria-pressed', String(look === 'crt'));
  if (refused && !page.lookRefused) {
    page.lookRefused = true;
    showMessage(`mode13: the crt look needs WebGL 2 in the machine's worker (${refused}); the ` +
      'picture stays sharp');
  }
}
lookButton.addEventListener('click', () => askLook(page.look === 'crt' ? 'sharp' : 'crt'));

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

function drawPicture({ rgba, generation }) {
  const pixels = new Uint8ClampedArray(rgba);
  painter.source.getContext('2d').putImageData(new ImageData(pixels, 320, 200), 0, 0);
  painter.context.drawImage(painter.source, 0, 0, screen.width, screen.height);
  const at = performance.timeOrigin + performance.now();
  post({ type: 'drawn', rgba, generation, at }, [rgba]);
}

// Without refreshes of the worker's own, each animation frame here is the display's refresh.
function forwardRefreshes(timestamp) {
  requestAnimationFrame(forwardRefreshes);
  post({ type: 'refresh', at: performance.timeOrigin + timestamp });
}

new ResizeObserver(() => post({ type: 'size', ...stageSize() })).observe(stage);
document.addEventListener('fullscreenchange', () => post({ type: 'size', ...stageSize() }));

// ---- Controls that fade: the key help once, the bar and the cursor whenever the mouse rests.

setTimeout(() => help.classList.add('faded'), 6000);
let idleTimer = 0;
function wakeControls() {
  stage.classList.remove('idle');
  timeline.shown();
  clearTimeout(idleTimer);
  idleTimer = setTimeout(() => stage.classList.add('idle'), 2500);
}
stage.addEventListener('pointermove', wakeControls);
stage.addEventListener('pointerdown', wakeControls);
wakeControls();

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else if (stage.requestFullscreen) {
    stage.requestFullscreen().catch(() => {});
  }
}
fullscreenButton.addEventListener('click', toggleFullscreen);
if (!document.fullscreenEnabled) fullscreenButton.hidden = true;

saveButton.addEventListener('click', async () => {
  if (page.state !== 'running') return;
  const frame = await ask('frame');
  if (frame) await saveFramePng(frame);
});

// {link} or {error}: the link that plays this run again.
async function currentLink() {
  if (page.runs === 0) return { error: 'mode13: there is no run to share yet' };
  const run = await ask('share');
  return run ? shareLink(location, run) : { error: 'mode13: there is no run to share yet' };
}

async function copyLink() {
  const shared = await currentLink();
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

// The first run starts in the worker as soon as the query is read; Again starts the others.
function showRun() {
  textScreen.hidden = true;
  again.hidden = true;
  saveButton.disabled = false;
  showMessage('');
  page.runs++;
  setState('running');
  showLook({ look: page.look });
}
again.addEventListener('click', () => {
  if (page.state !== 'ended') return;
  showRun();
  post({ type: 'run' });
});

function ended({ exitStatus, glyphRows, cells, message: text }) {
  input.releaseAllKeys();
  pausedLabel.hidden = true;
  stage.classList.remove('paused');
  timeline.hide();
  page.exitStatus = exitStatus;
  page.glyphRows = glyphRows;
  screen.hidden = true;
  crtScreen.hidden = true;
  saveButton.disabled = true;
  renderTextScreen(textScreen, glyphRows, cells);
  textScreen.hidden = false;
  showMessage(text);
  again.hidden = false;
  setState('ended');
  again.focus();
}

function fail(text) {
  screen.hidden = true;
  crtScreen.hidden = true;
  saveButton.disabled = true;
  showMessage(text);
  setState('error');
}

const fromWorker = {
  configured: ({ ownRefreshes, error }) => {
    if (!ownRefreshes) requestAnimationFrame(forwardRefreshes);
    if (error !== '') fail(error);
    else showRun();
  },
  failed: ({ text }) => fail(text),
  placement: ({ placement }) => applyPlacement(placement),
  status: ({ status, latencies }) => {
    page.status = status;
    // Only a change touches the document: each touch would cost the thread a rendering.
    if (page.state === 'running' && pausedLabel.hidden === status.paused) {
      pausedLabel.hidden = !status.paused;
      stage.classList.toggle('paused', status.paused);
    }
    timeline.update(status, page.state === 'running');
    page.latencies.push(...latencies);
    if (page.latencies.length > 1000) page.latencies.splice(0, page.latencies.length - 1000);
  },
  picture: (data) => drawPicture(data),
  look: (data) => showLook(data),
  message: ({ text }) => showMessage(text),
  ended,
  answer: ({ id, value }) => {
    questions.get(id)?.(value);
    questions.delete(id);
  },
};
// The worker's script or the module it imports did not load, or there is no worker.
function workerFailed(event) {
  event.preventDefault?.();
  fail(`mode13: the program could not be loaded (${event.message || 'its script failed'})`);
}
if (worker) {
  worker.onmessage = ({ data }) => fromWorker[data.type](data);
  worker.onerror = workerFailed;
}
if (window.machineWorkerError) workerFailed(window.machineWorkerError);

// What a test or a curious visitor may ask the page (from the console: await mode13.trace()).
window.mode13 = {
  get state() { return page.state; },
  get framesDrawn() { return page.status.framesDrawn; },
  get firstFrameMs() { return page.status.firstFrameMs; },
  get frameDrawn() { return page.status.frameDrawn; },
  get runs() { return page.runs; },
  get exitStatus() { return page.exitStatus; },
  get placement() { return page.placement; },
  // Whether the canvas shows the newest picture.
  get pictureDrawn() { return page.status.drawn === page.status.generation; },
  get latencies() { return page.latencies.slice(); },
  get message() { return message.hidden ? '' : message.textContent; },
  get paused() { return page.status.paused; },
  // The look drawn: 'sharp' or 'crt'.
  get look() { return page.look; },
  // The timeline's span: the furthest frame of the run as it stands.
  get furthest() { return page.status.furthest; },
  // These ask the machine's worker: each returns a promise.
  trace: async () => (await ask('trace')) ?? '',
  frame: () => ask('frame'),
  // The snapshots the run keeps to go back: {count, bytes}.
  snapshots: () => ask('snapshots'),
  // The CRT look drawn again and read back beside the CPU reference's picture of it:
  // {look, width, height, largest} (the largest difference of a channel).
  lookCheck: () => ask('lookCheck'),
  // Milliseconds per drawing of the CRT look; null in the sharp look.
  lookTiming: () => ask('lookTiming'),
  // The link that Copy link puts in the clipboard: {link} or {error}.
  shareLink: () => currentLink(),
  // The text screen that the last run left, as plain text.
  textScreen: () => textScreenText(page.glyphRows),
  // Pauses or resumes the machine, as P does.
  pause(paused) {
    if (page.state === 'running') post({ type: 'pause', paused });
  },
};

post({
  type: 'start',
  query: location.search,
  canvas: offscreen ?? undefined,
  crtCanvas: crtOffscreen ?? undefined,
  timeOrigin: performance.timeOrigin,
  hidden: input.hidden(),
  stageSize: stageSize(),
}, offscreen ? [offscreen, crtOffscreen] : []);
