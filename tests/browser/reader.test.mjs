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
