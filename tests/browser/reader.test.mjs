// The reader on the web page, in headless Chromium, as a person uses it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openProgram, pressForFrame, screen, serveSite } from './support.mjs';

let site, browser;
before(async () => {
  site = await serveSite();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  site?.server.close();
});

// The rows of the screen that hold `text`.
function rowsWith(shown, text) {
  return shown.text.flatMap((row, index) => (row.includes(text) ? [index + 1] : []));
}

test('Esc on the main menu ends the reader: the last screen stays and the page offers to start again', async () => {
  const page = await openProgram(browser, site.address, 'reader');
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
  const page = await openProgram(browser, site.address, 'reader');
  await pressForFrame(page, 'Backslash', ['Control']);
  const shown = await screen(page);
  assert.equal(shown.ended, 255);
  assert.equal(rowsWith(shown, '^C').length, 1, shown.text.join('\n'));
  await page.close();
});
