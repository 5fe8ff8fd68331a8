// The web edition's benchmark (scripts/run web --measure): what the site
// weighs as a host serves it gzip-compressed, and in headless Chromium the
// time from navigation to the first frame, from a key press to the canvas
// drawn and painted, and the reader's whole tour (bench/tour.cpp's keys)
// replayed as key events with its worst frame.
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { SITE, launchBrowser, nativeOutput, openProgram, pressForFrame, serveSite } from './support.mjs';

const RUNS = 10;

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = share => sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))];
  return `median ${at(0.5).toFixed(2)} ms, 95th ${at(0.95).toFixed(2)} ms, worst ${sorted.at(-1).toFixed(2)} ms`;
}

// The site's files, each gzip-compressed at level 9 as a host would serve them.
let total = 0, raw = 0;
console.log('site (gzip -9 bytes, as served):');
for (const name of (await readdir(SITE)).sort()) {
  const bytes = await readFile(join(SITE, name));
  const compressed = gzipSync(bytes, { level: 9 }).length;
  total += compressed;
  raw += bytes.length;
  console.log(`  ${name.padEnd(12)} ${String(bytes.length).padStart(8)} bytes, ${String(compressed).padStart(7)} gzip`);
}
console.log(`  all          ${String(raw).padStart(8)} bytes, ${String(total).padStart(7)} gzip (${(total / 1024).toFixed(1)} KiB)`);

const site = await serveSite();
const browser = await launchBrowser();

// Navigation to the first frame: drawn on the canvas, and painted (the start
// of the animation frame after the drawing), from the navigation's start, on
// a fresh page (the browser's cache holds the files after the first run, as
// after a first visit).
const drawn = [], painted = [];
for (let run = 0; run < RUNS; ++run) {
  const page = await openProgram(browser, site.address, 'reader');
  await page.waitForFunction(() => window.embers.firstPaintMs !== null);
  const times = await page.evaluate(() => ({ drawn: window.embers.firstFrameMs, painted: window.embers.firstPaintMs }));
  drawn.push(times.drawn);
  painted.push(times.painted);
  await page.close();
}
console.log(`navigation to the first frame drawn: ${summary(drawn)}`);
console.log(`navigation to the first frame painted: ${summary(painted)}`);

// The tour, key by key: from the key event to the frame drawn (the program's
// work and the canvas's), the page's drawing alone, and to the start of the
// animation frame that paints it.
const tour = JSON.parse(await nativeOutput('web_reader_tour'));
const page = await openProgram(browser, site.address, 'reader');
const keyToDrawn = [], keyToPainted = [], drawing = [];
let sameFrame = 0, paintedKeys = 0;
for (const key of tour.keys) {
  await pressForFrame(page, key);
  await page.waitForFunction(() => window.embers.ended !== null || window.embers.paintedFrames === window.embers.frames);
  const times = await page.evaluate(() => ({ key: window.embers.lastKeyMs, drawn: window.embers.lastFrameMs,
                                             painted: window.embers.lastPaintMs, draw: window.embers.lastDrawMs,
                                             keyFrame: window.embers.keyAnimationFrameMs, ended: window.embers.ended }));
  keyToDrawn.push(times.drawn - times.key);
  drawing.push(times.draw);
  if (times.ended === null) {
    keyToPainted.push(times.painted - times.key);
    ++paintedKeys;
    if (times.painted === times.keyFrame) ++sameFrame;
  }
}
console.log(`tour: ${tour.keys.length} keys`);
console.log(`  key event to canvas drawn: ${summary(keyToDrawn)}`);
console.log(`  key event to the animation frame that paints it: ${summary(keyToPainted)}`);
console.log(`  the page's drawing of the cells that changed: ${summary(drawing)}`);
console.log(`  painted in the first animation frame after the key: ${sameFrame} of ${paintedKeys}`);
await page.close();
await browser.close();
site.server.close();
