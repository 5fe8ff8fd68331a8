// The reader on the web page, in headless Chromium, as a person uses it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nativeOutput, pressForFrame, screen, useSite } from './support.mjs';

const context = useSite();

// The rows of the screen that hold `text`.
function rowsWith(shown, text) {
  return shown.text.flatMap((row, index) => (row.includes(text) ? [index + 1] : []));
}

test('Esc on the main menu ends the reader: the last screen stays and the page offers to start again', async () => {
  const page = await context.open('reader');
  const menu = await screen(page);
  assert.deepEqual(rowsWith(menu, 'Introduction'), [4]);
  await pressForFrame(page, 'Escape');
  const last = await screen(page);
  assert.equal(last.ended, 0);
  assert.deepEqual(last.text, menu.text);
  assert.equal(await page.$eval('#again', button => button.hidden), false);
  await page.click('#again');
  await page.waitForFunction(() => window.embers.ended === null && window.embers.frames > 1);
  assert.deepEqual((await screen(page)).text, menu.text);
  await page.close();
});

test('Ctrl-\\ breaks off: "^C" on the screen and status 255', async () => {
  const page = await context.open('reader');
  await pressForFrame(page, 'Backslash', ['Control']);
  const shown = await screen(page);
  assert.equal(shown.ended, 255);
  assert.equal(rowsWith(shown, '^C').length, 1, shown.text.join('\n'));
  await page.close();
});

// The tour of the benchmark: the main menu, every section and sub-menu, every
// article from its first line to its last with the marker, both adverts, Esc
// back at each level and out. Every frame the page is handed is the one the
// reader gives on the console model for the same keys (web_reader_tour).
test('the whole tour shows, frame by frame, the screens of the reader on the console model', async () => {
  const tour = JSON.parse(await nativeOutput('web_reader_tour'));
  assert.equal(tour.frames.length, tour.keys.length + 1);
  const page = await context.open('reader');
  const compare = async (index, key) => {
    const shown = await screen(page);
    const expected = tour.frames[index];
    assert.ok(shown.hex === expected.cells, `frame ${index}, after ${key}: the cells differ`);
    assert.deepEqual(shown.cursor, expected.cursor, `frame ${index}, after ${key}: the cursor`);
  };
  await compare(0, 'the start');
  for (let index = 0; index < tour.keys.length; ++index) {
    await pressForFrame(page, tour.keys[index]);
    await compare(index + 1, tour.keys[index]);
  }
  assert.equal((await screen(page)).ended, tour.status);
  await page.close();
});

// Whether the page prevented the browser's action for a keydown of `key`
// (with `modifiers`: ctrlKey, shiftKey, ...) dispatched on the canvas.
async function prevented(page, key, modifiers = {}) {
  return page.evaluate((name, held) => {
    const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...held });
    return !document.getElementById('screen').dispatchEvent(event);
  }, key, modifiers);
}

test('the browser keeps the keys the programs do not use; the programs\' keys are taken', async () => {
  const page = await context.open('reader');
  for (const [key, modifiers] of [['F5', {}], ['r', { ctrlKey: true }], ['w', { ctrlKey: true }], ['Tab', {}],
                                  ['Tab', { shiftKey: true }], ['ArrowLeft', { altKey: true }]])
    assert.equal(await prevented(page, key, modifiers), false, `${key} ${JSON.stringify(modifiers)}`);
  const frames = (await screen(page)).frames;
  // Taken: a character code page 437 lacks types nothing and brings no frame...
  assert.equal(await prevented(page, '€'), true);
  // ...and Down moves the bar, in a frame of its own.
  assert.equal(await prevented(page, 'ArrowDown'), true);
  await page.waitForFunction(count => window.embers.frames > count, {}, frames);
  assert.equal((await screen(page)).frames, frames + 1);
  // A real Tab takes the focus out of the canvas.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
  await page.keyboard.press('Tab');
  assert.notEqual(await page.evaluate(() => document.activeElement.id), 'screen');
  await page.close();
});
