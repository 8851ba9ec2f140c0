// The timeline under the picture: a scrubber over the run so far (frame 1 to the furthest) that
// follows the frame drawn, shows any frame of the run while it is dragged and forks the run where
// it is let go; beside it pause, step back (held: rewind) and step, for a pointer or a finger.

// How long the step-back button is held before it rewinds, as a key's repeats begin.
const holdMs = 450;
// A frame asked for stands in the scrubber until it is drawn, or this long at most.
const wantedMs = 1500;

function clockText(seconds) {
  const minutes = Math.floor(seconds / 60);
  const rest = (seconds - minutes * 60).toFixed(1).padStart(4, '0');
  return `${minutes}:${rest}`;
}

// elements: {bar, range, time, frame, pause, back, step}; machine: {stand(frame, preview),
// control(which)} with the worker's controls (0 pause, 1 step, 2 step back, 3 rewind, 4 stop).
export function installTimeline(elements, machine) {
  const { bar, range, time, frame: frameLabel, pause, back, step } = elements;
  let pointerDown = false;
  let byPointer = false;
  let wanted = null;  // {frame, at}: asked for, not drawn yet
  let last = null;
  let secondsText = clockText(0);

  const ask = (frame, preview) => {
    wanted = { frame, at: performance.now() };
    machine.stand(frame, preview);
    if (last) show(last);
  };

  // A pointer drags: each move only looks at its frame, and letting go forks the run there. Keys
  // (the arrows, Home, End) and assistive technology change the value in one step, and the change
  // alone goes: it forks at once.
  range.addEventListener('pointerdown', () => {
    pointerDown = true;
    byPointer = true;
  });
  const released = () => {
    pointerDown = false;
  };
  window.addEventListener('pointerup', released, true);
  window.addEventListener('pointercancel', released, true);
  range.addEventListener('input', () => {
    if (pointerDown) ask(Number(range.value), true);
  });
  range.addEventListener('change', () => {
    ask(Number(range.value), false);
    // Let go of with a pointer, the keys are the program's again (the arrows shape the tunnel).
    if (byPointer && !pointerDown) range.blur();
    byPointer = pointerDown;
  });

  pause.addEventListener('click', () => machine.control(0));
  step.addEventListener('click', () => machine.control(1));

  // Step back: a press goes back one frame; held, the run plays backwards until it is let go.
  let holdTimer = 0;
  let rewinding = false;
  back.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    try {
      back.setPointerCapture(event.pointerId);
    } catch {
      // A pointer event made by a script has no pointer to capture.
    }
    machine.control(2);
    clearTimeout(holdTimer);
    holdTimer = setTimeout(() => {
      rewinding = true;
      machine.control(3);
    }, holdMs);
  });
  const letGo = () => {
    clearTimeout(holdTimer);
    holdTimer = 0;
    if (rewinding) machine.control(4);
    rewinding = false;
  };
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
    back.addEventListener(type, letGo);
  }
  back.addEventListener('contextmenu', (event) => event.preventDefault());
  // Activation without a pointer (Enter on the focused button, a screen reader) is one step.
  back.addEventListener('click', (event) => {
    if (event.detail === 0) machine.control(2);
  });

  // The status of the run: {frameDrawn, seconds, furthest, furthestSeconds, paused}.
  function show(status) {
    const furthest = Math.max(1, status.furthest);
    if (Number(range.max) !== furthest) range.max = String(furthest);
    if (wanted && (status.frameDrawn === wanted.frame ||
        performance.now() - wanted.at > wantedMs)) {
      wanted = null;
    }
    if (!pointerDown) {
      const value = wanted ? wanted.frame : status.frameDrawn;
      if (Number(range.value) !== value) range.value = String(value);
    }
    const frame = Number(range.value);
    const drawn = frame === status.frameDrawn;
    const label = `frame ${frame} of ${furthest}` +
      (drawn ? `, at ${status.seconds.toFixed(1)} seconds` : '');
    if (range.getAttribute('aria-valuetext') !== label) range.setAttribute('aria-valuetext', label);
    if (drawn) secondsText = clockText(status.seconds);
    const timeText = `${secondsText} / ${clockText(status.furthestSeconds)}`;
    if (time.textContent !== timeText) time.textContent = timeText;
    const frameText = ` · frame ${frame}`;
    if (frameLabel.textContent !== frameText) frameLabel.textContent = frameText;
    const paused = status.paused;
    if (pause.dataset.paused !== String(paused)) {
      pause.dataset.paused = String(paused);
      pause.setAttribute('aria-label', paused ? 'Run on (P)' : 'Pause (P)');
      pause.title = paused ? 'Run on (P)' : 'Pause (P)';
    }
  }

  // Faded out (the pointer rests, the run plays, the keyboard is elsewhere: a button clicked
  // keeps the focus, but not the keyboard's), the bar is not brought up to date: each change
  // would cost the page's thread a rendering, four times a second, for nobody. It catches up as
  // it comes back.
  const faded = () => bar.parentElement.classList.contains('idle') && !last?.paused &&
    bar.querySelector(':focus-visible') === null;
  let behind = false;
  const catchUp = () => {
    if (!behind || !last || bar.hidden) return;
    behind = false;
    show(last);
  };
  bar.addEventListener('focusin', catchUp);

  return {
    // The run's status as the worker reports it, while it runs. Under the real clock, which
    // cannot make a run twice, only pause and step are there.
    update(status, running) {
      last = status;
      if (bar.hidden === running) bar.hidden = !running;
      if (bar.classList.contains('no-going-back') === status.canGoBack) {
        bar.classList.toggle('no-going-back', !status.canGoBack);
      }
      behind = running;
      if (running && !faded()) catchUp();
    },
    // The bar is seen again (the pointer moved).
    shown: catchUp,
    hide() {
      letGo();
      pointerDown = false;
      byPointer = false;
      wanted = null;
      bar.hidden = true;
    },
  };
}
