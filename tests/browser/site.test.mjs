// The site as the group uploads it: EMBERS05-WEB.ZIP unpacked into a folder
// of its own runs from there, opened as a file (file://), with nothing served:
// every path in it is relative and each program carries its WebAssembly.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, screen } from './support.mjs';

const ARCHIVE = process.env.MAGAZINE_SITE_ARCHIVE;
const CMAKE = process.env.MAGAZINE_CMAKE || 'cmake';

let browser, folder;
before(async () => {
  browser = await launchBrowser();
  folder = await mkdtemp(join(tmpdir(), 'embers-site-'));
});
after(async () => {
  await browser?.close();
  await rm(folder, { recursive: true, force: true });
});

test('the archive unpacked into any folder runs from file:// with both programs', { skip: !ARCHIVE && 'MAGAZINE_SITE_ARCHIVE is not set' }, async () => {
  const unpacked = join(folder, 'some', 'folder');
  execFileSync('mkdir', ['-p', unpacked]);
  execFileSync(CMAKE, ['-E', 'tar', 'xf', ARCHIVE], { cwd: unpacked });
  assert.deepEqual((await readdir(unpacked)).sort(),
                   ['apply.js', 'embers.css', 'embers.js', 'font.js', 'index.html', 'reader.js']);
  for (const program of ['reader', 'apply']) {
    const page = await browser.newPage();
    const failed = [];
    page.on('requestfailed', request => failed.push(request.url()));
    await page.goto(`file://${unpacked}/index.html#${program}`);
    await page.waitForFunction(() => window.embers && window.embers.frames > 0);
    const shown = await screen(page);
    assert.equal(shown.ended, null);
    assert.ok(shown.text.some(row => row.trim().length > 0), `${program}: an empty screen`);
    assert.deepEqual(failed, []);
    await page.close();
  }
});
