// The page's machine, off the page's thread: loads the module, runs the program and gives its
// waits their turns, takes the display's refreshes, draws each new picture on the canvas the
// page handed over, and reports to the page in a few small messages. The page's thread keeps
// the document: input, layout, messages and the text screen.
import { createCrtPainter } from './crt_gl.js';
import createMode13 from './mode13.js';

let module = null;
let running = false;
let hidden = false;
let pageTimeOrigin = 0;  // the page's performance.timeOrigin: its clock's zero

// Milliseconds since the epoch, comparable with the page's event times.
const epochNow = () => performance.timeOrigin + performance.now();
const post = (message, transfer) => self.postMessage(message, transfer ?? []);

// ---- The module's waits.

let wake = null;
let timer = 0;
let waitingUntilSeen = false;
// A turn without a wait comes back through a message, which the worker runs at once; a timer
// would come back after 4 ms at the soonest once timers nest.
const resumer = new MessageChannel();
resumer.port1.onmessage = () => resumeNow();
function resumeNow() {
  const resume = wake;
  wake = null;
  if (resume) resume();
}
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
      resumeNow();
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

function pageWaitUntilSeen(wakeUp) {
  wake = wakeUp;
  if (hidden) {
    waitingUntilSeen = true;
  } else {
    resumeSoon();
  }
}

function setHidden(hide) {
  hidden = hide;
  if (module) module._mode13_hidden(hide ? 1 : 0);
  wakeEarly();
  if (!hide && waitingUntilSeen) {
    waitingUntilSeen = false;
    resumeSoon();
  }
}

// ---- The picture: on the page's canvas when it came here, else sent to the page to draw.

let screen = null;
let screenContext = null;
let source = null;
let sourceContext = null;
let spare = null;  // without the canvas: the bytes the page gave back after drawing
let pageBusy = false;
let drawnGeneration = -1;
let size = null;
// The CRT look: its canvas (the 4:3 rectangle's device pixels), drawn with WebGL 2 once asked
// for; where that cannot be had, the look stays sharp and the reason is kept.
let look = 'sharp';
let crtScreen = null;
let crtPainter = null;
let crtRefused = '';

function rgbaView() {
  const address = module._mode13_rgba();
  if (address === 0) return null;
  return new Uint8ClampedArray(module.HEAPU8.buffer, address, 320 * 200 * 4);
}

function crtUniforms(width, height) {
  return Array.from(new Float32Array(module.HEAPU8.buffer, module._mode13_crt_uniforms(width,
    height), 9));
}

function paint() {
  const rgba = rgbaView();
  if (look === 'crt') {
    if (rgba) crtPainter.draw(rgba);
    return;
  }
  if (rgba) sourceContext.putImageData(new ImageData(rgba, 320, 200), 0, 0);
  screenContext.drawImage(source, 0, 0, screen.width, screen.height);
}

// The look asked for, where it can be drawn: the CRT look needs the canvas here and WebGL 2.
function chooseLook(asked) {
  if (asked === 'crt' && !crtPainter && crtRefused === '') {
    const made = crtScreen
      ? createCrtPainter(crtScreen, (which) => module.UTF8ToString(module._mode13_crt_shader(which)),
        crtUniforms)
      : { error: 'the page draws its pictures itself here (no OffscreenCanvas in the worker)' };
    if (made.error) crtRefused = made.error;
    else crtPainter = made;
  }
  look = asked === 'crt' && crtPainter ? 'crt' : 'sharp';
  if (screen && drawnGeneration >= 0) paint();
  post({ type: 'look', look, refused: asked === 'crt' && look !== 'crt' ? crtRefused : '' });
}

// The 4:3 rectangle and whole factors for the stage's size in device pixels.
function place() {
  if (!module || !size) return;
  const values = new Int32Array(module.HEAPU8.buffer, module._mode13_layout(size.width,
    size.height), 6);
  const [x, y, w, h, factorX, factorY] = values;
  const placement = { x, y, w, h, factorX, factorY };
  if (screen) {
    screen.width = 320 * factorX;
    screen.height = 200 * factorY;
    screenContext.imageSmoothingEnabled = false;
    if (crtScreen) {
      crtScreen.width = Math.max(1, w);
      crtScreen.height = Math.max(1, h);
    }
    if (drawnGeneration >= 0) paint();
  }
  post({ type: 'placement', placement });
}

// False while the page still draws the last picture sent: the newest goes when it is done.
function drawPicture(generation) {
  if (screen) {
    paint();
    return true;
  }
  const rgba = rgbaView();
  if (!rgba || pageBusy) return false;
  const bytes = spare ?? new ArrayBuffer(rgba.length);
  spare = null;
  new Uint8ClampedArray(bytes).set(rgba);
  pageBusy = true;
  post({ type: 'picture', rgba: bytes, generation }, [bytes]);
  return true;
}

// ---- What the page shows of the run, sent when it matters at once and otherwise at most four
// times a second: each message is a task for the page's thread.

const reportMs = 250;

// The timeline's span: the frame drawn and its clock time, the furthest frame of the run and its
// time, and whether the run can go back at all (the machine clock).
const status = {
  framesDrawn: 0, frameDrawn: 0, drawn: -1, generation: 0, paused: false,
  seconds: 0, furthest: 0, furthestSeconds: 0, canGoBack: false,
};
let newLatencies = [];
let firstFrameNew = false;
let sentAt = 0;
let sentFrame = 0;
let reportTimer = 0;
// A press whose picture is still to come: {at, handOvers, keyFrame, generation}.
let pendingKey = null;

function report(now) {
  if (!module) return;
  status.generation = module._mode13_generation();
  const paused = module._mode13_paused() === 1;
  status.seconds = module._mode13_frame_seconds();
  status.furthest = module._mode13_furthest_frame();
  status.furthestSeconds = module._mode13_furthest_seconds();
  status.canGoBack = module._mode13_machine_clock() === 1;
  // Standing still, a new frame comes only from the user (a step, a rewind, the timeline), who
  // watches the timeline follow.
  const moved = paused && status.frameDrawn !== sentFrame;
  const urgent = paused !== status.paused || moved || newLatencies.length > 0 || firstFrameNew;
  status.paused = paused;
  firstFrameNew = false;
  if (!urgent && now - sentAt < reportMs) {
    if (reportTimer === 0) {
      reportTimer = setTimeout(() => {
        reportTimer = 0;
        report(performance.now());
      }, reportMs);
    }
    return;
  }
  sentAt = now;
  sentFrame = status.frameDrawn;
  post({ type: 'status', status: { ...status }, latencies: newLatencies });
  newLatencies = [];
}

// The picture that the last refresh chose goes to the canvas.
function update() {
  if (!module || !running) return;
  // The newest frame when the machine took the press, before its release (taken later) moves
  // it on: looked at every presented frame and refresh, far more often than keys go up.
  if (pendingKey && pendingKey.keyFrame === undefined &&
      module._mode13_key_handovers() > pendingKey.handOvers) {
    pendingKey.keyFrame = module._mode13_key_frame();
  }
  const generation = module._mode13_generation();
  if (generation !== drawnGeneration && drawPicture(generation)) {
    drawnGeneration = generation;
    status.framesDrawn++;
    status.frameDrawn = module._mode13_frame();
    if (pendingKey && pendingKey.generation === undefined &&
        pendingKey.keyFrame !== undefined && status.frameDrawn > pendingKey.keyFrame) {
      pendingKey.generation = generation;
    }
    if (screen) noteDrawn(generation, epochNow());
  }
  report(performance.now());
}

// A key's latency ends when the first frame presented after the machine took it is drawn.
function noteDrawn(generation, now) {
  status.drawn = generation;
  // Milliseconds from the page's navigation to its first picture drawn.
  if (status.firstFrameMs === undefined) {
    status.firstFrameMs = now - pageTimeOrigin;
    firstFrameNew = true;
  }
  if (!pendingKey || pendingKey.generation === undefined || generation < pendingKey.generation) {
    return;
  }
  newLatencies.push(now - pendingKey.at);
  pendingKey = null;
}

// Each refresh of the display: the machine's side chooses the picture that it shows. A machine
// that waits for the refreshes (smooth motion) goes on at once, in this task.
function refresh(timestamp) {
  if (module && running) module._mode13_refresh(timestamp);
  update();
  if (timer !== 0 && running) {
    clearTimeout(timer);
    timer = 0;
    resumeNow();
  }
}

function onAnimationFrame(timestamp) {
  self.requestAnimationFrame(onAnimationFrame);
  refresh(timestamp);
}

// ---- Runs and the page's questions.

async function run() {
  if (!module || running) return;
  running = true;
  drawnGeneration = -1;
  pendingKey = null;
  const exitStatus = await module.ccall('mode13_run', 'number', [], [], { async: true });
  running = false;
  report(Infinity);
  const cells = new Uint8Array(module.HEAPU8.buffer, module._mode13_text_cells(), 4000).slice();
  post({
    type: 'ended',
    exitStatus,
    glyphRows: module.UTF8ToString(module._mode13_text_glyphs()),
    cells,
    message: module.UTF8ToString(module._mode13_message()),
  });
}

// 0 pause or resume, 1 step, 2 step back, 3 rewind, 4 stop the rewind.
function control(which) {
  if (!module || !running) return;
  module._mode13_control(which);
  wakeEarly();
  // A step back or a rewind that cannot be done says why (under the real clock).
  if (which === 2 || which === 3) {
    setTimeout(() => {
      const notice = module.UTF8ToString(module._mode13_notice());
      if (notice !== '') post({ type: 'message', text: `mode13: ${notice}` });
    }, 50);
  }
  report(Infinity);
}

const answers = {
  trace: () => module.UTF8ToString(module._mode13_trace()),
  frame: () => ({
    number: module._mode13_frame(),
    mode: module._mode13_mode(),
    pixels: new Uint8Array(module.HEAPU8.buffer, module._mode13_pixels(), 64000).slice(),
    dac: new Uint8Array(module.HEAPU8.buffer, module._mode13_dac(), 768).slice(),
  }),
  // The CRT look drawn now, read back, beside the CPU reference's picture at the same size: the
  // largest difference of a channel (the page's tests).
  lookCheck: () => {
    if (look !== 'crt' || !rgbaView()) return { look };
    crtPainter.draw(rgbaView());
    const drawn = crtPainter.read();
    const { width, height } = crtScreen;
    const reference = new Uint8Array(module.HEAPU8.buffer,
      module._mode13_crt_reference(width, height), width * height * 4);
    let largest = 0;
    for (let i = 0; i < drawn.length; i++) {
      if (i % 4 !== 3) largest = Math.max(largest, Math.abs(drawn[i] - reference[i]));
    }
    return { look, width, height, largest };
  },
  // Milliseconds per drawing of the CRT look (tests/web/measure.mjs): 61 drawings and one
  // drawing, each batch waited for at its end, so that the wait's own round trip drops out.
  lookTiming: () => {
    if (look !== 'crt' || !rgbaView()) return null;
    const batch = (drawings) => {
      const start = performance.now();
      for (let i = 0; i < drawings; i++) crtPainter.draw(rgbaView());
      crtPainter.finish();
      return performance.now() - start;
    };
    batch(1);
    return (batch(61) - batch(1)) / 60;
  },
  // What a link needs to make this run again.
  share: () => ({
    log: module.UTF8ToString(module._mode13_input_log()),
    seed: module._mode13_seed(),
    machineClock: module._mode13_machine_clock() === 1,
  }),
  // What the run keeps to go back in it.
  snapshots: () => ({ count: module._mode13_snapshots(0), bytes: module._mode13_snapshots(1) }),
};

const handlers = {
  start: (data) => start(data),
  run: () => run(),
  keys: ({ bytes, at }) => {
    if (!module || !running) return;
    for (const byte of bytes) module._mode13_key(byte);
    if (at !== undefined) pendingKey = { at, handOvers: module._mode13_key_handovers() };
    wakeEarly();
  },
  control: ({ which }) => control(which),
  // The timeline: stand at a frame, only to look at it while dragged (preview) or forking there.
  stand: ({ frame, preview }) => {
    if (!module || !running) return;
    module._mode13_stand_at(frame, preview ? 1 : 0);
    wakeEarly();
  },
  pause: ({ paused }) => {
    if (module && (module._mode13_paused() === 1) !== paused) control(0);
  },
  hidden: ({ hidden: hide }) => setHidden(hide),
  look: ({ look: asked }) => {
    if (module) chooseLook(asked);
  },
  size: ({ width, height }) => {
    size = { width, height };
    place();
  },
  // Without refreshes of its own, the worker takes the page's (in its own time origin).
  refresh: ({ at }) => refresh(at - performance.timeOrigin),
  drawn: ({ rgba, generation, at }) => {
    spare = rgba;
    pageBusy = false;
    noteDrawn(generation, at);
    update();  // a picture that came while the page drew this one
  },
  ask: ({ id, what }) => post({ type: 'answer', id, value: module ? answers[what]() : null }),
};
self.onmessage = ({ data }) => handlers[data.type](data);

// The module loads as soon as the worker starts, while the page's own script loads.
const loading = createMode13({
  pageWait,
  pageWaitUntilSeen,
  pagePicture: update,
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
}).then((loaded) => ({ loaded }), (error) => ({ error }));

async function start({ query, canvas, crtCanvas, timeOrigin, hidden: startHidden, stageSize }) {
  pageTimeOrigin = timeOrigin;
  hidden = startHidden;
  size = stageSize;
  if (canvas) {
    screen = canvas;
    screenContext = screen.getContext('2d', { alpha: false });
    source = new OffscreenCanvas(320, 200);
    sourceContext = source.getContext('2d');
    crtScreen = crtCanvas ?? null;
  }
  const { loaded, error } = await loading;
  if (!loaded) {
    post({ type: 'failed', text: `mode13: the program could not be loaded (${error})` });
    return;
  }
  module = loaded;
  place();
  setHidden(hidden);
  // The worker's own refreshes need its own canvas to show them; otherwise the page's come.
  const ownRefreshes = screen !== null && typeof self.requestAnimationFrame === 'function';
  if (ownRefreshes) self.requestAnimationFrame(onAnimationFrame);
  const configured = module.ccall('mode13_configure', 'number', ['string'], [query]);
  const refused = configured === 0 ? '' : module.UTF8ToString(module._mode13_error());
  post({ type: 'configured', ownRefreshes, error: refused });
  if (refused === '') chooseLook(module._mode13_look() === 1 ? 'crt' : 'sharp');
  // The first run starts here, without waiting for the page's turn.
  if (refused === '') run();
}
