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
import { readPicture } from './png.mjs';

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

const picture = readPicture(readFileSync(pngFile));
if (picture.width !== COLUMNS * GLYPH_WIDTH || picture.height !== ROWS * GLYPH_HEIGHT)
  throw new Error(`ansilove drew ${picture.width}x${picture.height} pixels, not 640x400`);
// The blank cell after the last character shows the background.
const background = picture.pixel(0, GLYPH_HEIGHT * 4);
const font = new Uint8Array(256 * GLYPH_HEIGHT);
for (let character = 0; character < 256; ++character) {
  const left = (character % COLUMNS) * GLYPH_WIDTH, top = Math.floor(character / COLUMNS) * GLYPH_HEIGHT;
  for (let line = 0; line < GLYPH_HEIGHT; ++line) {
    let bits = 0;
    for (let x = 0; x < GLYPH_WIDTH; ++x)
      if (picture.pixel(left + x, top + line) !== background) bits |= 0x80 >> x;
    font[character * GLYPH_HEIGHT + line] = bits;
  }
}
// font.js carries its licence, since the site passes the glyphs on.
const LICENCE = `// The VGA 8x16 font in code page 437 order, as ansilove draws it.
//
// Copyright (C) 2011-2019 Stefan Vogt, Brian Cassidy
// Copyright (C) 2011-2022 Frederic Cambus
// All rights reserved.
//
// Redistribution and use in source and binary forms, with or without
// modification, are permitted provided that the following conditions are met:
// * Redistributions of source code must retain the above copyright notice,
//   this list of conditions and the following disclaimer.
// * Redistributions in binary form must reproduce the above copyright notice,
//   this list of conditions and the following disclaimer in the documentation
//   and/or other materials provided with the distribution.
// THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS "AS IS"
// AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE
// IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE
// ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDER OR CONTRIBUTORS BE
// LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR
// CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF
// SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS
// INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN
// CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE)
// ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE
// POSSIBILITY OF SUCH DAMAGE.
`;
writeFileSync(output, `${LICENCE}const EMBERS_FONT = "${Buffer.from(font).toString('base64')}";\n`);
