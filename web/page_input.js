// The page's input: keys and the on-screen touch keys turned into scan codes, the page's own
// keys (fullscreen, pause, step, step back and rewind, copy a link, the look), and letting go of
// every key when the page loses focus or is hidden. Each goes to the machine as it comes.
import { KeyboardState, programKeys } from './keys.js';

// The keys that a focused scrubber (the timeline) moves itself with.
const scrubberKeys = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End',
  'PageUp', 'PageDown']);
const ownedByScrubber = (event) => scrubberKeys.has(event.code) &&
  event.target instanceof HTMLInputElement && event.target.type === 'range';

// machine: {running(), sendKeys(bytes, at), control(which), hidden(hide), copyLink(),
// toggleFullscreen(), toggleLook()}. `at` marks a fresh press by its event's time, for the
// latency. The controls: 0 pause or resume, 1 step, 2 step back, 3 rewind, 4 stop rewinding.
export function installInput(machine, touch) {
  const keyboard = new KeyboardState();
  // , pressed steps back one frame; held, its repeats play the run backwards until it is let go.
  let stepBackHeld = false;
  let rewinding = false;
  function stepBackKey(repeat) {
    if (!repeat) {
      stepBackHeld = true;
      machine.control(2);
    } else if (!rewinding) {
      stepBackHeld = true;
      rewinding = true;
      machine.control(3);
    }
  }
  function stepBackKeyUp() {
    if (!stepBackHeld) return false;
    if (rewinding) machine.control(4);
    stepBackHeld = false;
    rewinding = false;
    return true;
  }

  function send(bytes, at) {
    if (machine.running() && bytes.length > 0) machine.sendKeys(bytes, at);
  }

  function pressKey(code, timeStamp) {
    if (!machine.running()) return;
    const repeat = keyboard.held.has(code);
    // The event's time on the epoch's clock, which the worker's clock shares.
    send(keyboard.press(code), repeat ? undefined : performance.timeOrigin + timeStamp);
  }

  function releaseKey(code) {
    send(keyboard.release(code));
  }

  function releaseAllKeys() {
    stepBackKeyUp();
    send(keyboard.releaseAll());
    for (const button of touch.querySelectorAll('.pressed')) button.classList.remove('pressed');
  }

  window.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (ownedByScrubber(event)) return;
    const once = !event.repeat;
    if (event.code === 'KeyF' && once) {
      machine.toggleFullscreen();
    } else if ((event.code === 'KeyP' || event.code === 'Pause') && once) {
      machine.control(0);
    } else if (event.code === 'Period') {
      machine.control(1);
    } else if (event.code === 'Comma') {
      stepBackKey(event.repeat);
    } else if (event.code === 'KeyL' && once) {
      machine.copyLink();
    } else if (event.code === 'KeyC' && once) {
      machine.toggleLook();
    } else if (programKeys.has(event.code) && machine.running()) {
      pressKey(event.code, event.timeStamp);
    } else {
      return;
    }
    event.preventDefault();
  });
  window.addEventListener('keyup', (event) => {
    if (event.code === 'Comma' && stepBackKeyUp()) event.preventDefault();
    if (!programKeys.has(event.code)) return;
    if (keyboard.held.has(event.code)) event.preventDefault();
    releaseKey(event.code);
  });
  window.addEventListener('blur', releaseAllKeys);
  window.addEventListener('pagehide', releaseAllKeys);

  // Hidden, the machine pauses (its clock stands still) and the keys are let go; seen again, it
  // runs on from where it stood.
  const hidden = () => document.visibilityState === 'hidden';
  document.addEventListener('visibilitychange', () => {
    if (hidden()) releaseAllKeys();
    machine.hidden(hidden());
  });

  // On-screen keys, for touch screens: shown once the screen is touched, or from the start when
  // the pointer is coarse.
  const showTouchKeys = () => {
    touch.hidden = false;
  };
  if (window.matchMedia('(pointer: coarse)').matches) showTouchKeys();
  window.addEventListener('touchstart', showTouchKeys, { once: true, passive: true });
  for (const button of touch.querySelectorAll('button')) {
    const code = button.dataset.code;
    button.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      try {
        button.setPointerCapture(event.pointerId);
      } catch {
        // A pointer event made by a script has no pointer to capture; the key works the same.
      }
      button.classList.add('pressed');
      pressKey(code, event.timeStamp);
    });
    // Activation without a pointer (a script's click(), Enter on a focused button, a screen
    // reader) is a tap: down and up at once, which the backend holds down for two frames.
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

  return { releaseAllKeys, hidden };
}
