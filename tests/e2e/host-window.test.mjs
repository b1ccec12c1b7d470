// The host window, the boot document, the content policy and the IPC bridge, in the real window.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import {
  hostBinary,
  hostWindowId,
  invoke,
  openHost,
  run,
  startUrl,
  waitFor,
  waitForWindows,
} from './harness.mjs';

describe('boot document', () => {
  let host;
  before(async () => {
    host = await openHost({ env: { GTK_THEME: 'Adwaita:dark' } });
    // Web storage outlives a window within a test run; start from no stored theme.
    const stored = await host.driver.executeScript(() => localStorage.getItem('qv-interface-theme'));
    if (stored !== null) {
      await host.driver.executeScript(() => localStorage.removeItem('qv-interface-theme'));
      await host.driver.navigate().refresh();
      await waitFor(host.driver, () => typeof window.__qvHost === 'object');
    }
  });
  after(() => host?.close());

  // The shell removes the placeholder as soon as it has started, so the tests read the served
  // placeholder markup and render a copy of it under the page's own style element.
  const placeholder = () =>
    fetch('/index.html')
      .then((response) => response.text())
      .then((html) => {
        const served = new DOMParser().parseFromString(html, 'text/html').getElementById('boot-shell');
        document.getElementById('boot-shell')?.remove();
        const shell = document.importNode(served, true);
        shell.id = 'boot-shell';
        document.body.appendChild(shell);
        const state = {
          theme: document.documentElement.dataset.theme,
          background: getComputedStyle(shell).backgroundColor,
          color: getComputedStyle(shell).color,
          role: shell.getAttribute('role'),
          label: shell.getAttribute('aria-label'),
          brand: shell.querySelector('.boot-brand').textContent,
          bold: getComputedStyle(shell.querySelector('.boot-brand b')).color,
          logo: shell.querySelector('.boot-brand img').getAttribute('src'),
          app: !!document.getElementById('app'),
          stored: localStorage.getItem('qv-interface-theme'),
          marks: performance.getEntriesByType('mark').map((m) => m.name),
        };
        shell.remove();
        return state;
      });

  it('renders the branded placeholder in the system dark theme when no theme is stored', async () => {
    const state = await host.driver.executeScript(`return (${placeholder.toString()})();`);
    assert.equal(state.stored, null);
    assert.equal(state.theme, 'dark');
    assert.equal(state.background, 'rgb(17, 26, 24)');
    assert.equal(state.color, 'rgb(238, 244, 237)');
    assert.equal(state.role, 'status');
    assert.equal(state.label, '正在打开RI Duda');
    assert.equal(state.brand, 'QVVeru');
    assert.equal(state.bold, 'rgb(179, 152, 80)');
    assert.equal(state.logo, './desktop-logo.webp');
    assert.ok(state.app);
    assert.ok(state.marks.includes('qv_navigation_start'));
  });

  it('uses a stored light theme whatever the system prefers', async () => {
    await host.driver.executeScript(() => localStorage.setItem('qv-interface-theme', 'light'));
    await host.driver.navigate().refresh();
    await waitFor(host.driver, () => document.documentElement.dataset.theme);
    const state = await host.driver.executeScript(`return (${placeholder.toString()})();`);
    assert.equal(state.theme, 'light');
    assert.equal(state.background, 'rgb(243, 245, 240)');
    await host.driver.executeScript(() => localStorage.removeItem('qv-interface-theme'));
  });
});

describe('content policy and bridge scope', () => {
  let host;
  before(async () => {
    host = await openHost();
  });
  after(() => host?.close());

  it('refuses inline scripts while the boot script and entry module run', async () => {
    const result = await host.driver.executeAsyncScript((done) => {
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.head.appendChild(script);
      const style = document.createElement('style');
      style.textContent = '#app { outline: 7px solid red; }';
      document.head.appendChild(style);
      setTimeout(
        () =>
          done({
            inlineRan: window.__inlineRan === true,
            styleApplied: getComputedStyle(document.getElementById('app')).outlineWidth === '7px',
            violations,
            bootMark: performance.getEntriesByName('qv_navigation_start').length,
            entryStyle: getComputedStyle(document.getElementById('app')).minHeight,
          }),
        100,
      );
    });
    assert.equal(result.inlineRan, false);
    assert.equal(result.styleApplied, false, 'a style element without the nonce is refused');
    assert.ok(result.violations.some((d) => d.startsWith('script-src')));
    assert.equal(result.bootMark, 1);
    assert.notEqual(result.entryStyle, '0px', "the entry module's style sheet applies");
  });

  it('keeps the IPC handler out of the page world and out of frames', async () => {
    const result = await host.driver.executeAsyncScript((done) => {
      const frame = document.createElement('iframe');
      frame.srcdoc = '<p>frame</p>';
      frame.onload = () =>
        done({
          pageHandler: typeof window.webkit?.messageHandlers?.qv,
          frameHost: typeof frame.contentWindow.__qvHost,
          frameHandler: typeof frame.contentWindow.webkit?.messageHandlers?.qv,
        });
      document.body.appendChild(frame);
    });
    assert.deepEqual(result, { pageHandler: 'undefined', frameHost: 'undefined', frameHandler: 'undefined' });
  });

  it('refuses to navigate the window or a frame to another origin', async () => {
    // A foreign origin that counts what reaches it.
    let requests = 0;
    const server = createServer((request, response) => {
      requests += 1;
      response.end('<p>foreign</p>');
    });
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const foreign = `http://127.0.0.1:${server.address().port}/`;
    try {
      // A refused navigation never loads, so there is no event to await: give it a moment.
      const afterNavigation = await host.driver.executeAsyncScript((url, done) => {
        const frame = document.createElement('iframe');
        frame.src = url;
        document.body.appendChild(frame);
        window.location.href = url;
        setTimeout(() => done(window.location.href), 500);
      }, foreign);
      assert.equal(afterNavigation, startUrl);
      assert.equal(await host.driver.getCurrentUrl(), startUrl);
      assert.equal(requests, 0, 'nothing reached the foreign origin');
      assert.equal(await host.driver.executeScript(() => typeof window.__qvHost.invoke), 'function');
    } finally {
      server.close();
    }
  });

  it('answers commands with JSON or an error text', async () => {
    assert.deepEqual(await invoke(host.driver, 'native_smoke_enabled'), { value: false });
    assert.deepEqual(await invoke(host.driver, 'native_smoke_vault'), { error: '仅构建检查可用' });
    assert.deepEqual(await invoke(host.driver, 'no_such_command'), { error: '未知命令：no_such_command' });
    assert.deepEqual(await invoke(host.driver, 'native_smoke_report', { success: 'yes', detail: 'x' }), {
      error: '命令 native_smoke_report 的参数 success 类型错误',
    });
    assert.deepEqual(await invoke(host.driver, 'window.inner_size'), {
      value: { width: 1280, height: 800 },
    });
  });
});

describe('window', () => {
  it('is sized to fit the work area and centred at start', async () => {
    const host = await openHost();
    try {
      // Xvfb's screen is 1600 × 1000 with no panels: fitWindowSize gives 1280 × 800.
      const size = await waitFor(host.driver, async () => {
        const size = await window.__qvHost.invoke('window.inner_size');
        return size.width === 1280 && size.height === 800 ? size : null;
      });
      assert.deepEqual(size, { width: 1280, height: 800 });
      const id = await hostWindowId();
      const geometry = await run('xdotool', ['getwindowgeometry', '--shell', id]);
      const value = (key) => Number(new RegExp(`${key}=(-?\\d+)`).exec(geometry)[1]);
      const frameWidth = value('WIDTH');
      const frameHeight = value('HEIGHT');
      const left = value('X');
      const top = value('Y');
      assert.ok(Math.abs(frameWidth - 1280) <= 2, geometry);
      assert.ok(Math.abs(left + frameWidth / 2 - 800) <= 2 + 8, `horizontally centred: ${geometry}`);
      assert.ok(Math.abs(top + frameHeight / 2 - 500) <= 2 + 40, `vertically centred: ${geometry}`);
    } finally {
      await host.close();
    }
  });

  it('ends the process at once when closed with nothing busy', { timeout: 15000 }, async () => {
    const child = spawn(hostBinary, [], { stdio: 'ignore', env: { ...process.env } });
    try {
      const [id] = await waitForWindows('^RI Duda$', { visible: true });
      // Closed the way the title bar's button does (the window manager's close request).
      await run('wmctrl', ['-i', '-c', id]);
      const [code] = await once(child, 'exit');
      assert.equal(code, 0);
    } finally {
      child.kill();
    }
  });
});
