// The page's scripts that need no browser: scan codes and held keys, the PNG writer, the text
// screen's plain text.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { KeyboardState, breakBytes, makeBytes } from '../../web/keys.js';
import { crc32, encodeIndexedPng } from '../../web/png.js';
import { textScreenText } from '../../web/text_screen.js';
import { decodePng } from './png_decode.mjs';

test('keys send set-1 make and break codes, repeats as makes, and let go once', () => {
  const cases = [
    ['Space', [0x39], [0xb9]],
    ['Escape', [0x01], [0x81]],
    ['Enter', [0x1c], [0x9c]],
    ['ArrowUp', [0xe0, 0x48], [0xe0, 0xc8]],
    ['ArrowLeft', [0xe0, 0x4b], [0xe0, 0xcb]],
    ['NumpadEnter', [0xe0, 0x1c], [0xe0, 0x9c]],
  ];
  for (const [code, make, release] of cases) {
    assert.deepEqual(makeBytes(code), make, code);
    assert.deepEqual(breakBytes(code), release, code);
  }
  const keyboard = new KeyboardState();
  assert.deepEqual(keyboard.press('KeyQ'), [], 'keys the program has no use for stay out');
  assert.deepEqual(keyboard.release('Space'), [], 'no break for a key never pressed');
  assert.deepEqual(keyboard.press('Space'), [0x39]);
  assert.deepEqual(keyboard.press('Space'), [0x39], 'a repeat is the make again');
  assert.deepEqual(keyboard.press('ArrowDown'), [0xe0, 0x50]);
  assert.deepEqual(keyboard.releaseAll(), [0xb9, 0xe0, 0xd0]);
  assert.deepEqual(keyboard.release('Space'), [], 'let go already');
  assert.deepEqual(keyboard.releaseAll(), []);
});

test('the PNG writer makes an indexed file with the DAC widened to 8 bits', async () => {
  assert.equal(crc32(new TextEncoder().encode('123456789')), 0xcbf43926);
  const pixels = new Uint8Array(320 * 200).map((_, i) => (i * 7 + (i >> 9)) & 0xff);
  const dac = new Uint8Array(768).map((_, i) => i % 64);
  const png = decodePng(await encodeIndexedPng(pixels, 320, 200, dac));
  assert.deepEqual([png.width, png.height, png.colourType], [320, 200, 3]);
  assert.deepEqual(png.data, pixels);
  assert.equal(png.palette.length, 768);
  assert.equal(png.palette[63], 255);
  assert.equal(png.palette[64], 0);
  assert.equal(png.palette[32], (32 << 2) | (32 >> 4));
});

test('the text screen as text drops trailing blanks and empty rows', () => {
  const rows = ['bye  ', '', ' menu ', ...Array(22).fill(' '.repeat(80))].join('\n');
  assert.equal(textScreenText(rows), 'bye\n\n menu');
});
