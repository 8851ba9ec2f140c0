// The keys that reach the program, as the set-1 scan-code bytes of a PC keyboard, and which of
// them are down, so that every make gets its break and losing focus lets go of all of them.

// KeyboardEvent.code to make code; a leading E0h marks the extended (grey) keys.
export const programKeys = new Map([
  ['Escape', [0x01]],
  ['Enter', [0x1c]],
  ['NumpadEnter', [0xe0, 0x1c]],
  ['Space', [0x39]],
  ['ArrowUp', [0xe0, 0x48]],
  ['ArrowDown', [0xe0, 0x50]],
  ['ArrowLeft', [0xe0, 0x4b]],
  ['ArrowRight', [0xe0, 0x4d]],
]);

export function makeBytes(code) {
  return programKeys.get(code) ?? [];
}

// The break code is the make code with bit 7 set, after the same prefix.
export function breakBytes(code) {
  const make = makeBytes(code);
  return make.map((byte, i) => (i === make.length - 1 ? byte | 0x80 : byte));
}

export class KeyboardState {
  constructor() {
    this.held = new Set();
  }

  // A press, or the browser's repeat of a held key: the make code again, as a PC keyboard's
  // typematic repeat sends it.
  press(code) {
    if (!programKeys.has(code)) return [];
    this.held.add(code);
    return makeBytes(code);
  }

  // Nothing for a key that the program was never told is down.
  release(code) {
    if (!this.held.delete(code)) return [];
    return breakBytes(code);
  }

  releaseAll() {
    const bytes = [];
    for (const code of [...this.held]) bytes.push(...this.release(code));
    return bytes;
  }
}
