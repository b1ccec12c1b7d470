// The native command set in the real window: the exit question, external links and saving a
// chart picture. Dialogs are answered with xdotool, close requests sent like the title bar's button.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, readFileSync, rmSync, watch } from 'node:fs';
import { homedir, tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { hostWindowId, invoke, openHost, run, waitForWindows } from './harness.mjs';

const exitTitle = '^退出 RI Duda？$';
const saveTitle = '^保存图片$';
// A 1 × 1 PNG.
const pngBase64 =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

// Runs a command and answers its exit code and output (no throw).
async function attempt(command, args) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  const [code] = await once(child, 'exit');
  return { code, out };
}

// The ids of the visible windows whose title matches, now.
async function windowsTitled(title) {
  const { code, out } = await attempt('xdotool', ['search', '--onlyvisible', '--name', title]);
  return code === 0 ? out.trim().split('\n') : [];
}

// Resolves once the X window is destroyed (or at once when it is gone already): `xprop -spy`
// watches the window and exits with it.
async function windowGone(id, what, timeoutMs = 10000) {
  const watcher = spawn('xprop', ['-spy', '-id', id], { stdio: 'ignore' });
  const timer = setTimeout(() => watcher.kill(), timeoutMs);
  const [, signal] = await once(watcher, 'exit');
  clearTimeout(timer);
  if (signal) throw new Error(`timed out waiting for ${what}`);
}

async function dialogTitled(title) {
  return (await waitForWindows(title, { visible: true }))[0];
}

async function answer(windowId, ...keys) {
  await run('xdotool', ['windowfocus', '--sync', windowId]);
  for (const key of keys) {
    if (key.type) await run('xdotool', ['type', '--delay', '20', key.type]);
    else await run('xdotool', ['key', key]);
  }
}

// Screenshots of the whole screen for a person to look at, when QV_E2E_SCREENSHOTS names a folder.
async function screenshot(name) {
  const dir = process.env.QV_E2E_SCREENSHOTS;
  if (dir) await run('import', ['-window', 'root', join(dir, `${name}.png`)]);
}

const closeWindow = (id) => run('wmctrl', ['-i', '-c', id]);

describe('exit question', () => {
  it('asks only once while open; No and Escape keep the window and everything in it', async () => {
    const host = await openHost();
    try {
      const { driver } = host;
      await driver.executeScript(() => {
        window.__qvPendingMutations = 1;
        window.__kept = 'state of the page';
        const draft = document.createElement('textarea');
        draft.id = 'draft';
        draft.value = '还没发送的内容';
        document.body.append(draft);
      });
      const id = await hostWindowId();

      await closeWindow(id);
      const first = await dialogTitled(exitTitle);
      await screenshot('exit-question');
      // The page keeps running while the question is open.
      assert.equal(
        await driver.executeScript(() => document.getElementById('draft').value),
        '还没发送的内容',
      );
      // A second request while the question is open.
      await closeWindow(id);
      await answer(first, 'alt+n');
      await windowGone(first, 'the question to close');
      assert.deepEqual(await windowsTitled(exitTitle), []);

      // Asked again: by now the second request has been handled, so any dialog it opened is here too.
      await closeWindow(id);
      await dialogTitled(exitTitle);
      const open = await windowsTitled(exitTitle);
      assert.equal(open.length, 1, 'one question at a time');
      await answer(open[0], 'Escape');
      await windowGone(open[0], 'the question to close');
      assert.deepEqual(await windowsTitled(exitTitle), []);

      const state = await driver.executeScript(() => ({
        kept: window.__kept,
        draft: document.getElementById('draft').value,
        pending: window.__qvPendingMutations,
      }));
      assert.deepEqual(state, { kept: 'state of the page', draft: '还没发送的内容', pending: 1 });
      assert.deepEqual(await windowsTitled('^RI Duda$'), [id]);
    } finally {
      await host.close();
    }
  });

  it('closes the window when the user agrees', async () => {
    const host = await openHost();
    try {
      await host.driver.executeScript(() => {
        window.__qvPendingMutations = 1;
      });
      const id = await hostWindowId();
      await closeWindow(id);
      await answer(await dialogTitled(exitTitle), 'alt+y');
      await windowGone(id, 'the window to close');
      assert.deepEqual(await windowsTitled('^RI Duda$'), []);
    } finally {
      await host.close();
    }
  });
});

describe('external links', () => {
  let dir;
  let launcherFile;
  let host;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'qv-links-'));
    launcherFile = join(dir, 'opened.txt');
    host = await openHost({ env: { QV_TEST_LAUNCHER: launcherFile } });
  });
  after(async () => {
    await host?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  const opened = () => (existsSync(launcherFile) ? readFileSync(launcherFile, 'utf8') : '');

  // Resolves with the launcher file's text once it passes test, looking again at every change in its
  // folder.
  function launcherText(test, timeoutMs = 10000) {
    return new Promise((resolve, reject) => {
      const watcher = watch(dir);
      const finish = () => {
        clearTimeout(timer);
        watcher.close();
      };
      const look = () => {
        const text = opened();
        if (!test(text)) return;
        finish();
        resolve(text);
      };
      const timer = setTimeout(() => {
        finish();
        reject(new Error('timed out waiting for the launcher file'));
      }, timeoutMs);
      watcher.on('change', look);
      watcher.on('error', (error) => {
        finish();
        reject(error);
      });
      look();
    });
  }

  it('opens https links in the browser and leaves http links and the page alone', async () => {
    const { driver } = host;
    const start = await driver.executeScript(() => {
      window.__marker = 'still here';
      window.__clicks = [];
      window.addEventListener('click', (event) => window.__clicks.push(event.defaultPrevented));
      // Above the boot placeholder, so the pointer reaches them; styled through the CSSOM, which
      // the page's policy allows.
      for (const [id, href] of [
        ['plain', 'http://127.0.0.1:9/plain'],
        ['secure', 'https://example.com/path?q=1#part'],
      ]) {
        const link = document.createElement('a');
        link.id = id;
        link.href = href;
        link.textContent = id;
        Object.assign(link.style, { position: 'fixed', zIndex: '2147483647', top: '10px', padding: '10px' });
        link.style.left = id === 'plain' ? '10px' : '200px';
        document.body.append(link);
      }
      return window.location.href;
    });

    await driver.findElement(By.id('plain')).click();
    await driver.findElement(By.id('secure')).click();
    // The https click was recorded after the http one, so the file now shows what both did.
    assert.equal(await launcherText((text) => text.length > 0), 'https://example.com/path?q=1#part\n');

    const page = await driver.executeScript(() => ({
      href: window.location.href,
      marker: window.__marker,
      clicks: window.__clicks,
    }));
    assert.deepEqual(page, { href: start, marker: 'still here', clicks: [false, true] });
  });

  it('hands window.open to the browser without opening a window', async () => {
    const before = opened();
    const result = await host.driver.executeScript(() => window.open('https://example.org/popup'));
    assert.equal(result, null);
    const text = await launcherText((now) => now.length > before.length);
    assert.equal(text.slice(before.length), 'https://example.org/popup\n');
    assert.equal((await host.driver.getAllWindowHandles()).length, 1);
  });

  it('refuses anything but https in open_external', async () => {
    assert.deepEqual(await invoke(host.driver, 'open_external', { url: 'http://example.com/' }), {
      error: '只支持HTTPS外部链接',
    });
    assert.deepEqual(await invoke(host.driver, 'open_external', { url: 'not a url' }), { error: '链接无效' });
  });
});

describe('save_chart_png', () => {
  let dir;
  let host;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'qv-save-'));
    host = await openHost();
  });
  after(async () => {
    await host?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  it('writes the exact bytes to the chosen path', async () => {
    const target = join(dir, 'chart-out.png');
    const saving = invoke(host.driver, 'save_chart_png', { data: pngBase64, filename: '报告 2024/05.png' });
    const dialog = await dialogTitled(saveTitle);
    await screenshot('save-dialog');
    await answer(dialog, 'ctrl+a', { type: target }, 'Return');
    assert.deepEqual(await saving, { value: true });
    assert.deepEqual(readFileSync(target), Buffer.from(pngBase64, 'base64'));
  });

  it('answers false and writes nothing when cancelled', async () => {
    const saving = invoke(host.driver, 'save_chart_png', { data: pngBase64, filename: 'cancelled.png' });
    await answer(await dialogTitled(saveTitle), 'Escape');
    assert.deepEqual(await saving, { value: false });
    // The dialog starts in the pictures folder, or the home folder when there is none.
    for (const folder of [homedir(), join(homedir(), 'Pictures')]) {
      assert.equal(existsSync(join(folder, 'cancelled.png')), false);
    }
  });

  it('refuses bad data before showing a dialog', async () => {
    assert.deepEqual(
      await invoke(host.driver, 'save_chart_png', {
        data: `data:image/png;base64,${pngBase64}`,
        filename: 'x.png',
      }),
      { error: '图片数据无效' },
    );
  });
});
