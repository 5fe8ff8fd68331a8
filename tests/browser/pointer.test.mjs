// Clicks, the wheel and the back control on the page drive the reader the
// way keys do: each mouse path ends on the very screen the keys give.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { forFrame, pressForFrame, screen, useSite } from './support.mjs';

const context = useSite();

// The middle of the screen's cell (column, row), 1-based, in the page's pixels.
async function cellCentre(page, column, row) {
  const box = await (await page.$('#screen')).boundingBox();
  return { x: box.x + (column - 0.5) * box.width / 80, y: box.y + (row - 0.5) * box.height / 25 };
}

// Clicks the second character of the label that starts with `label`.
async function clickLabel(page, label) {
  const shown = await screen(page);
  const row = shown.text.findIndex(text => text.includes(label));
  assert.ok(row >= 0, `no label ${label} on the screen:\n${shown.text.join('\n')}`);
  const { x, y } = await cellCentre(page, shown.text[row].indexOf(label) + 2, row + 1);
  await forFrame(page, () => page.mouse.click(x, y));
}

// Taps the second character of the label that starts with `label`.
async function tapLabel(page, label) {
  const shown = await screen(page);
  const row = shown.text.findIndex(text => text.includes(label));
  assert.ok(row >= 0, `no label ${label} on the screen`);
  const { x, y } = await cellCentre(page, shown.text[row].indexOf(label) + 2, row + 1);
  await forFrame(page, () => page.touchscreen.tap(x, y));
}

// The labels of the menu on `shown`, top to bottom: a label begins at column
// 61, where the art beside the labels (the box around them) holds no letter.
function menuLabels(shown) {
  return shown.text.map(text => text.substring(60)).filter(text => /^[A-Za-z]/.test(text)).map(text => text.trim());
}

async function wheelDown(page) {
  const { x, y } = await cellCentre(page, 40, 15);
  await page.mouse.move(x, y);
  await forFrame(page, () => page.mouse.wheel({ deltaY: 100 }));
}

test('labels clicked, the wheel in an article and the back control show what the keys show', async () => {
  // The screens on the way by keys.
  const keys = await context.open('reader');
  const byKeys = [];
  for (const step of [['ArrowDown', 'Enter'], ['ArrowDown', 'Enter'], ['ArrowDown', 'ArrowDown', 'ArrowDown'],
                      ['Escape'], ['Escape']]) {
    for (const key of step) await pressForFrame(keys, key);
    byKeys.push((await screen(keys)).hex);
  }
  await keys.close();

  const mouse = await context.open('reader');
  const byMouse = [];
  await clickLabel(mouse, 'Game Reviews');
  byMouse.push((await screen(mouse)).hex);
  const menu = await screen(mouse);
  const labels = menuLabels(menu);
  await clickLabel(mouse, labels[1]);  // the second review
  byMouse.push((await screen(mouse)).hex);
  for (let step = 0; step < 3; ++step) await wheelDown(mouse);
  byMouse.push((await screen(mouse)).hex);
  await forFrame(mouse, () => mouse.click('#back'));
  byMouse.push((await screen(mouse)).hex);
  await forFrame(mouse, () => mouse.click('#back'));
  byMouse.push((await screen(mouse)).hex);

  const names = ['the reviews menu', 'the second review', 'three lines down', 'back to the menu', 'back to the main menu'];
  names.forEach((name, index) => assert.ok(byMouse[index] === byKeys[index], `${name}: the screens differ`));
  assert.equal((await screen(mouse)).ended, null);
  await mouse.close();
});

test('the wheel and clicks on apply, which never asks for the mouse, change nothing', async () => {
  const page = await context.open('apply');
  const before = await screen(page);
  const { x, y } = await cellCentre(page, 20, 5);
  await page.mouse.click(x, y);
  await page.mouse.wheel({ deltaY: 300 });
  // A key after them brings the next frame: had they given anything, it would show too.
  await pressForFrame(page, 'a');
  const after = await screen(page);
  assert.equal(after.frames, before.frames + 1);
  assert.equal(after.text[3].substring(17, 19), 'a ');
  await page.close();
});

test('on a touch screen a tap opens a label and a swipe up scrolls the article a line a cell height', async () => {
  const keys = await context.open('reader');
  for (const key of ['ArrowDown', 'Enter', 'Enter', 'ArrowDown', 'ArrowDown', 'ArrowDown']) await pressForFrame(keys, key);
  const byKeys = (await screen(keys)).hex;
  await keys.close();

  const touch = await context.open('reader', { prepare: page => page.setViewport({ width: 900, height: 700, hasTouch: true }) });
  await tapLabel(touch, 'Game Reviews');
  const menu = await screen(touch);
  const labels = menuLabels(menu);
  await tapLabel(touch, labels[0]);
  const box = await (await touch.$('#screen')).boundingBox();
  const cellHeight = box.height / 25, x = box.x + box.width / 2, y = box.y + box.height * 0.8;
  await forFrame(touch, async () => {
    await touch.touchscreen.touchStart(x, y);
    // Three cell heights and a half: three steps.
    for (let step = 1; step <= 7; ++step) await touch.touchscreen.touchMove(x, y - step * cellHeight / 2);
    await touch.touchscreen.touchEnd();
  });
  await touch.waitForFunction(() => window.embers.ended === null);
  assert.ok((await screen(touch)).hex === byKeys, 'the swipe did not scroll as three Downs');
  await touch.close();
});
