// Writes the page's font: the 256 glyphs of code page 437, 8x16 pixels each,
// as ansilove draws them (its IBM PC font, the VGA's). ansilove renders a
// screen that holds every character once, in 8-pixel cells; each glyph is
// read back from the picture's pixels. Usage:
//   node font_from_ansilove.mjs ANSILOVE WORK_FOLDER OUTPUT.js
// OUTPUT.js defines EMBERS_FONT, the 4096 bytes (16 per glyph, top row first,
// bit 7 the leftmost pixel) in base64.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';

const [ansilove, workFolder, output] = process.argv.slice(2);
const COLUMNS = 80, ROWS = 25, GLYPH_WIDTH = 8, GLYPH_HEIGHT = 16;
const WHITE_ON_BLACK = 0x0f;

// A screen of 80x25 cells: characters 0-255 from the top left, the rest blank.
const cells = new Uint8Array(COLUMNS * ROWS * 2);
for (let index = 0; index < COLUMNS * ROWS; ++index) {
  cells[index * 2] = index < 256 ? index : 32;
  cells[index * 2 + 1] = WHITE_ON_BLACK;
}
mkdirSync(workFolder, { recursive: true });
const binFile = join(workFolder, 'characters.bin');
const pngFile = join(workFolder, 'characters.png');
writeFileSync(binFile, cells);
execFileSync(ansilove, ['-q', '-c', String(COLUMNS), '-b', String(GLYPH_WIDTH), '-o', pngFile, binFile]);

// The picture as rows of palette indices (or grey levels): PNG's chunks, its
// filters undone. ansilove writes an indexed picture; a colour one is read
// by its first byte per pixel, which tells black from white as well.
function readPicture(file) {
  const data = readFileSync(file);
  let offset = 8, width = 0, height = 0, depth = 0, colourType = 0;
  const compressed = [];
  while (offset < data.length) {
    const length = data.readUInt32BE(offset);
    const type = data.toString('latin1', offset + 4, offset + 8);
    const body = data.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4); depth = body[8]; colourType = body[9];
    } else if (type === 'IDAT') compressed.push(body);
    offset += 12 + length;
  }
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[colourType];
  const bitsPerPixel = depth * channels;
  const stride = Math.ceil(width * bitsPerPixel / 8);
  const step = Math.max(1, bitsPerPixel / 8);
  const raw = inflateSync(Buffer.concat(compressed));
  const rows = [];
  let previous = new Uint8Array(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = Uint8Array.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let x = 0; x < stride; ++x) {
      const left = x >= step ? line[x - step] : 0, up = previous[x], corner = x >= step ? previous[x - step] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const estimate = left + up - corner;
        const toLeft = Math.abs(estimate - left), toUp = Math.abs(estimate - up), toCorner = Math.abs(estimate - corner);
        predicted = toLeft <= toUp && toLeft <= toCorner ? left : toUp <= toCorner ? up : corner;
      }
      line[x] = (line[x] + predicted) & 0xff;
    }
    const pixels = new Array(width);
    for (let x = 0; x < width; ++x) {
      if (bitsPerPixel < 8) {
        const bit = x * bitsPerPixel;
        pixels[x] = (line[bit >> 3] >> (8 - bitsPerPixel - (bit & 7))) & ((1 << bitsPerPixel) - 1);
      } else pixels[x] = line[x * step];
    }
    rows.push(pixels);
    previous = line;
  }
  return { width, height, rows };
}

const picture = readPicture(pngFile);
if (picture.width !== COLUMNS * GLYPH_WIDTH || picture.height !== ROWS * GLYPH_HEIGHT)
  throw new Error(`ansilove drew ${picture.width}x${picture.height} pixels, not 640x400`);
// The blank cell after the last character shows the background.
const background = picture.rows[GLYPH_HEIGHT * 4][0];
const font = new Uint8Array(256 * GLYPH_HEIGHT);
for (let character = 0; character < 256; ++character) {
  const left = (character % COLUMNS) * GLYPH_WIDTH, top = Math.floor(character / COLUMNS) * GLYPH_HEIGHT;
  for (let line = 0; line < GLYPH_HEIGHT; ++line) {
    let bits = 0;
    for (let x = 0; x < GLYPH_WIDTH; ++x)
      if (picture.rows[top + line][left + x] !== background) bits |= 0x80 >> x;
    font[character * GLYPH_HEIGHT + line] = bits;
  }
}
writeFileSync(output, '// The VGA 8x16 font in code page 437 order, as ansilove draws it (BSD-2-Clause).\n' +
  `const EMBERS_FONT = "${Buffer.from(font).toString('base64')}";\n`);
