// The text screen (80 x 25 cells) as the page shows it: each cell's code page 437 glyph in its
// attribute's colours, the sixteen colours of a VGA text mode.

export const textColours = [
  '#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
  '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff',
];

// glyphRows: 25 lines of 80 glyphs; cells: 4000 bytes of character and attribute pairs. Runs
// of one attribute become one span. Bit 7 (blink) is left out, as most of the screen never
// blinks.
export function renderTextScreen(container, glyphRows, cells) {
  container.replaceChildren();
  glyphRows.split('\n').forEach((line, row) => {
    const glyphs = Array.from(line);
    const rowElement = document.createElement('div');
    let run = '';
    let runAttribute = -1;
    const flush = () => {
      if (run === '') return;
      const span = document.createElement('span');
      span.textContent = run;
      span.style.color = textColours[runAttribute & 0x0f];
      span.style.backgroundColor = textColours[(runAttribute >> 4) & 0x07];
      rowElement.append(span);
      run = '';
    };
    glyphs.forEach((glyph, column) => {
      const attribute = cells[2 * (row * 80 + column) + 1];
      if (attribute !== runAttribute) flush();
      runAttribute = attribute;
      run += glyph;
    });
    flush();
    container.append(rowElement);
  });
}

// The screen as plain text, trailing blanks and empty rows left out (what a copy would take).
export function textScreenText(glyphRows) {
  const lines = glyphRows.split('\n').map((line) => line.replace(/ +$/, ''));
  while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines.join('\n');
}
