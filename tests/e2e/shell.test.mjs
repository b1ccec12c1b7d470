// The application shell in the real window against the demo service: the four top-level states,
// routes and tabs, Back through a coin opened from smart money, the dialog stack, presentation
// mode and the guarded page recovery. Screenshots of the states go to /tmp/qv-shell-*.png.
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { invoke, openHost, run, waitFor } from './harness.mjs';
import { startService } from './demo-service.mjs';
import { signedOutAgain, signedOutShown, signIn, workspaceShown } from './sign-in-steps.mjs';

const textShown = (driver, text, timeoutMs = 10000) =>
  waitFor(driver, (wanted) => document.body.innerText.includes(wanted), { args: [text], timeoutMs });

// The X screen is captured instead of WebDriver screenshots, which do not answer in this window.
async function screenshot(name) {
  await run('import', ['-window', 'root', `/tmp/qv-shell-${name}.png`]);
}

// Waits until the page has painted twice more, so a screenshot shows the settled frame.
const painted = (driver) =>
  driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));',
  );

// The demo service process of this test (found by its own data folder), to hold it still.
async function servicePid(service) {
  const out = await run('pgrep', ['-f', '--', `--data ${service.data}`]);
  return out.trim().split('\n')[0];
}

// What the frame shows: hash, heading, lit rail entry, shown screen.
const frame = (driver) =>
  driver.executeScript(`
    const shown = [...document.querySelectorAll('.workspace-screen')].find((s) => !s.hidden);
    return {
      hash: location.hash,
      heading: document.querySelector('.chrome-titles h1')?.textContent ?? null,
      rail: document.querySelector('.chrome-tab[aria-current="page"] .chrome-tab-label')?.textContent ?? null,
      screen: shown?.dataset.screen ?? null,
      text: shown?.innerText ?? '',
    };`);

async function frameBecomes(driver, expected) {
  let last;
  try {
    await waitFor(
      driver,
      (want) => {
        const shown = [...document.querySelectorAll('.workspace-screen')].find((s) => !s.hidden);
        const now = {
          hash: window.location.hash,
          heading: document.querySelector('.chrome-titles h1')?.textContent ?? null,
          rail:
            document.querySelector('.chrome-tab[aria-current="page"] .chrome-tab-label')?.textContent ?? null,
          screen: shown?.dataset.screen ?? null,
        };
        return Object.entries(want).every(([key, value]) => now[key] === value);
      },
      { args: [expected] },
    );
  } catch (error) {
    last = await frame(driver);
    throw new Error(`${error.message}\nframe: ${JSON.stringify(last)}`);
  }
}

async function setHash(driver, hash) {
  await driver.executeScript('location.hash = arguments[0];', hash);
}

function shellCall(driver, script, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__qvAutomation.shell().then((shell) => (${script})(shell, ...Array.from(arguments).slice(0, -1)))
       .then((value) => done({ value: value ?? null }), (error) => done({ error: String(error) }));`,
    ...args,
  );
}

describe('application shell', () => {
  let service;
  let env;
  before(async () => {
    service = await startService();
    env = { QV_SERVICE_ORIGIN: service.origin, QV_SERVICE_CERT: service.cert };
  });
  after(async () => {
    await service?.close();
  });

  it('starts signed out, signs in and lands in the workspace', { timeout: 120_000 }, async () => {
    const host = await openHost({ env });
    try {
      const { driver } = host;
      await signedOutShown(driver);
      const ready = await driver.executeScript(`return {
        ready: window.__qvAppReady === true,
        platform: document.documentElement.dataset.qvPlatform,
        marks: ['qv_appview_mounted', 'qv_first_interactive_shell'].map((name) => performance.getEntriesByName(name).length),
        classes: document.querySelector('#app > div').className,
      }`);
      assert.deepEqual(ready, {
        ready: true,
        platform: 'desktop',
        marks: [1, 1],
        classes: 'app-shell qv-desktop',
      });
      await painted(driver);
      await screenshot('signed-out-light');

      await signIn(driver, service);
      await workspaceShown(driver);
      await frameBecomes(driver, { hash: '#/home', heading: '首页', rail: '首页', screen: 'home' });
      assert.equal(
        await driver.executeScript('return document.querySelector("#app > div").className'),
        'app-shell qv-desktop product-shell',
      );
      await painted(driver);
      await screenshot('workspace-home-light');
    } finally {
      await host.close();
    }
  });

  it('restarts through connecting into the workspace', { timeout: 60_000 }, async () => {
    // The service is held still so that the connecting state lasts long enough to be seen.
    const pid = await servicePid(service);
    await run('kill', ['-STOP', pid]);
    let host;
    try {
      host = await openHost({ env });
      const { driver } = host;
      await waitFor(
        driver,
        () => !!document.querySelector('.app-connecting') && !!document.getElementById('boot-shell'),
      );
      await screenshot('connecting');
    } finally {
      await run('kill', ['-CONT', pid]);
    }
    try {
      await workspaceShown(host.driver);
      await frameBecomes(host.driver, { hash: '#/home', heading: '首页' });
    } finally {
      await host.close();
    }
  });

  it('navigates every tab and route', { timeout: 90_000 }, async () => {
    const host = await openHost({ env });
    try {
      const { driver } = host;
      await workspaceShown(driver);
      const rail = async (label) => {
        const tabs = await driver.findElements(By.css('.chrome-tab'));
        for (const tab of tabs) {
          if ((await tab.getAttribute('title')) === label) return tab.click();
        }
        throw new Error(`no rail tab ${label}`);
      };
      await rail('市场');
      await frameBecomes(driver, { hash: '#/market', heading: '市场', rail: '市场', screen: 'market' });
      await textShown(driver, '快讯');
      await rail('聪明钱');
      await frameBecomes(driver, { hash: '#/smart', heading: '聪明钱', rail: '聪明钱', screen: 'smart' });
      await rail('解盘');
      await frameBecomes(driver, { hash: '#/ai', heading: null, rail: '解盘', screen: 'ai' });
      assert.ok(await driver.findElement(By.css('.symbol-tabs')).isDisplayed());
      await painted(driver);
      await screenshot('workspace-ai-light');
      await rail('首页');
      await frameBecomes(driver, { hash: '#/home', heading: '首页', screen: 'home' });

      // Hash routes typed by hand, and the ones ignored.
      const routes = [
        ['#/market/news', { hash: '#/market/news', heading: '市场', screen: 'market' }],
        ['#/market/calendar', { hash: '#/market/calendar', screen: 'market' }],
        ['#/market/other', { hash: '#/market', screen: 'market' }],
        ['#/coin/ETHUSDT', { hash: '#/coin/ETHUSDT', heading: '币种盘面', rail: '首页', screen: 'ai' }],
        ['#/coin/btcusdt', { hash: '#/coin/btcusdt', heading: '币种盘面', screen: 'ai' }],
        ['#/news', { hash: '#/news', heading: '币种盘面', screen: 'ai' }],
        ['#/coin/', { hash: '#/coin/ETHUSDT', heading: '币种盘面', screen: 'ai' }],
        ['#/mine', { hash: '#/mine', heading: '我的', rail: null, screen: 'mine' }],
        ['#/', { hash: '#/home', heading: '首页', screen: 'home' }],
      ];
      for (const [hash, expected] of routes) {
        await setHash(driver, hash);
        await frameBecomes(driver, expected);
      }
      const marketText = await driver.executeScript(
        'return document.querySelector("[data-screen=market]").innerText',
      );
      assert.match(marketText, /快讯/);
      // The coin view shows the symbol of the route.
      await setHash(driver, '#/coin/SOLUSDT');
      await waitFor(
        driver,
        () => document.querySelector('[data-screen=ai] [data-coin-screen]')?.dataset.coinScreen === 'SOLUSDT',
      );

      // A screen once opened stays mounted while hidden.
      const mounted = await driver.executeScript(
        'return [...document.querySelectorAll(".workspace-screen")].map((s) => s.dataset.screen).sort()',
      );
      assert.deepEqual(mounted, ['ai', 'home', 'market', 'mine', 'smart']);
    } finally {
      await host.close();
    }
  });

  it('goes Back from a coin opened on smart money to smart money', { timeout: 60_000 }, async () => {
    const host = await openHost({ env });
    try {
      const { driver } = host;
      await workspaceShown(driver);
      await setHash(driver, '#/smart');
      await frameBecomes(driver, { hash: '#/smart', screen: 'smart' });
      const opened = await shellCall(driver, (shell) => shell.currentNavigation().openCoin('pepe'));
      assert.deepEqual(opened, { value: null });
      await frameBecomes(driver, {
        hash: '#/coin/1000PEPEUSDT',
        heading: '币种盘面',
        rail: '聪明钱',
        screen: 'ai',
      });
      await driver.findElement(By.css('.chrome-back')).click();
      await frameBecomes(driver, { hash: '#/smart', heading: '聪明钱', rail: '聪明钱', screen: 'smart' });

      // An asset without a contract changes nothing and says so.
      await shellCall(driver, (shell) => shell.currentNavigation().openCoin('NOSUCHCOIN'));
      await textShown(driver, '该平台资产暂未匹配可用的币安合约，可查看原始来源');
      await frameBecomes(driver, { hash: '#/smart', screen: 'smart' });
    } finally {
      await host.close();
    }
  });

  it('closes the top dialog on Escape and gives focus back', { timeout: 60_000 }, async () => {
    const host = await openHost({ env });
    try {
      const { driver } = host;
      await workspaceShown(driver);
      await driver.executeScript(`
        const bell = document.querySelector('.chrome-bell');
        bell.focus();
        const make = (id, z) => {
          const dialog = document.createElement('div');
          dialog.id = id;
          dialog.setAttribute('role', 'dialog');
          dialog.style.cssText = 'position:fixed;top:120px;left:300px;width:300px;height:120px;background:#fff;z-index:' + z;
          dialog.innerHTML = '<input class="field"><button data-dialog-close>×</button>';
          dialog.querySelector('[data-dialog-close]').addEventListener('click', () => dialog.remove());
          document.body.appendChild(dialog);
        };
        make('lower', 60);
        window.__lengthBefore = history.length;
        setTimeout(() => make('upper', 70), 100);`);
      await waitFor(driver, () => document.activeElement?.closest('[role=dialog]')?.id === 'upper');
      assert.equal(await driver.executeScript('return document.body.style.overflow'), 'hidden');
      assert.ok(await driver.executeScript('return typeof history.state?.__qvDialog === "string"'));

      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await waitFor(
        driver,
        () =>
          !document.getElementById('upper') &&
          document.activeElement?.closest('[role=dialog]')?.id === 'lower',
      );
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await waitFor(
        driver,
        () =>
          !document.getElementById('lower') &&
          document.activeElement?.classList.contains('chrome-bell') &&
          document.body.style.overflow === '' &&
          !window.history.state?.__qvDialog,
      );
    } finally {
      await host.close();
    }
  });

  it('enters and leaves the host full screen in presentation mode', { timeout: 60_000 }, async () => {
    const host = await openHost({ env });
    try {
      const { driver } = host;
      await workspaceShown(driver);
      await setHash(driver, '#/ai');
      await frameBecomes(driver, { hash: '#/ai', screen: 'ai' });
      await driver.findElement(By.css('.chrome-present')).click();
      await waitFor(driver, () => document.documentElement.classList.contains('qv-presenting'));
      assert.deepEqual(await invoke(driver, 'window.is_fullscreen'), { value: true });
      assert.equal(await driver.findElement(By.css('.chrome-present')).getText(), '退出全屏');
      await painted(driver);
      await screenshot('presenting');

      await driver.executeScript('document.activeElement?.blur()');
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await waitFor(driver, () => !document.documentElement.classList.contains('qv-presenting'));
      assert.deepEqual(await invoke(driver, 'window.is_fullscreen'), { value: false });

      // Leaving the analysis view ends presenting too.
      await driver.findElement(By.css('.chrome-present')).click();
      await waitFor(driver, () => document.documentElement.classList.contains('qv-presenting'));
      await setHash(driver, '#/home');
      await waitFor(driver, () => !document.documentElement.classList.contains('qv-presenting'));
      assert.deepEqual(await invoke(driver, 'window.is_fullscreen'), { value: false });
    } finally {
      await host.close();
    }
  });

  it('only warns on qv:recover-page while a service write runs', { timeout: 60_000 }, async () => {
    const host = await openHost({ env });
    const pid = await servicePid(service);
    try {
      const { driver } = host;
      await workspaceShown(driver);
      await driver.executeScript('window.__samePage = true;');
      await run('kill', ['-STOP', pid]);
      await driver.executeScript(`
        window.__qvAutomation.shell().then((shell) =>
          shell.request('/v1/activity/ping', { method: 'POST', auth: true, body: {} }).catch(() => {}));`);
      await waitFor(driver, () => (window.__qvPendingMutations ?? 0) > 0);
      await driver.executeScript('window.dispatchEvent(new CustomEvent("qv:recover-page"))');
      await textShown(driver, '请先处理正在进行的任务或未发送的提问，再重新打开');
      assert.equal(await driver.executeScript('return window.__samePage'), true);
    } finally {
      await run('kill', ['-CONT', pid]);
    }
    try {
      // Once the write is done the same event reloads the page into the same view.
      const { driver } = host;
      await waitFor(driver, () => (window.__qvPendingMutations ?? 0) === 0, { timeoutMs: 25000 });
      await setHash(driver, '#/market');
      await frameBecomes(driver, { hash: '#/market', screen: 'market' });
      await driver.executeScript('window.dispatchEvent(new CustomEvent("qv:recover-page"))');
      await waitFor(
        driver,
        () => window.__samePage === undefined && !!document.querySelector('.desktop-chrome'),
        {
          timeoutMs: 15000,
        },
      );
      await frameBecomes(driver, { hash: '#/market', screen: 'market' });
    } finally {
      await host.close();
    }
  });

  it('dark theme: workspace and analysis frame', { timeout: 60_000 }, async () => {
    const host = await openHost({ env });
    try {
      const { driver } = host;
      await workspaceShown(driver);
      await driver.executeScript(
        'localStorage.setItem("qv-interface-theme", "dark"); location.hash = "#/home"; location.reload();',
      );
      await waitFor(
        driver,
        () =>
          document.documentElement.dataset.theme === 'dark' &&
          !!document.querySelector('.desktop-chrome') &&
          !document.getElementById('boot-shell'),
      );
      await painted(driver);
      await screenshot('workspace-home-dark');
      await setHash(driver, '#/ai');
      await frameBecomes(driver, { hash: '#/ai', screen: 'ai' });
      await painted(driver);
      await screenshot('workspace-ai-dark');
      await setHash(driver, '#/mine');
      await frameBecomes(driver, { hash: '#/mine', screen: 'mine' });
      await painted(driver);
      await screenshot('workspace-mine-dark');

      // Signing out from the avatar menu; then back in for the tests that follow.
      await driver.findElement(By.css('.chrome-avatar')).click();
      const items = await driver.findElements(By.css('[role=menu] [role=menuitem]'));
      const labels = await Promise.all(items.map((item) => item.getText()));
      assert.deepEqual(labels, ['邀请奖励', '设置', '退出登录']);
      await items[2].click();
      await signedOutAgain(driver);
      assert.equal(await driver.executeScript('return location.hash'), '#/home');
      await painted(driver);
      await screenshot('signed-out-dark');
      await signIn(driver, service);
      await workspaceShown(driver);
    } finally {
      await host.close();
    }
  });

  it('shows the account as unreachable while the service is down', { timeout: 90_000 }, async () => {
    // The service's folder (and its certificate) goes with it; the window keeps pinning a copy.
    const cert = join(mkdtempSync(join(tmpdir(), 'qv-shell-cert-')), 'cert.pem');
    copyFileSync(service.cert, cert);
    await service.close();
    const host = await openHost({ env: { ...env, QV_SERVICE_CERT: cert } });
    try {
      const { driver } = host;
      await textShown(driver, '暂时无法连接账户', 20000);
      await waitFor(driver, () => !document.getElementById('boot-shell'));
      assert.ok(
        await driver.executeScript(
          'return document.body.innerText.includes("登录信息已保留，请检查网络后重试。")',
        ),
      );
      const retry = await driver.findElement(By.css('.app-status-actions .qv-button-primary'));
      assert.equal(await retry.getText(), '重试连接');
      await painted(driver);
      await screenshot('unreachable-dark');
      await retry.click();
      await textShown(driver, '暂时无法连接账户', 20000);
      await waitFor(
        driver,
        () => document.querySelector('.app-status-actions .qv-button-primary')?.textContent === '重试连接',
        { timeoutMs: 20000 },
      );
      // The sign-in is kept: the session marker is still there.
      assert.equal(
        await driver.executeScript('return localStorage.getItem("qv_token")'),
        'native-session-v1',
      );
      await driver.executeScript('localStorage.setItem("qv-interface-theme", "light"); location.reload();');
      await textShown(driver, '暂时无法连接账户', 20000);
      await waitFor(
        driver,
        () => !document.getElementById('boot-shell') && document.documentElement.dataset.theme === 'light',
        { timeoutMs: 20000 },
      );
      await painted(driver);
      await screenshot('unreachable-light');
    } finally {
      await host.close();
      rmSync(dirname(cert), { recursive: true, force: true });
      service = null;
    }
  });
});

describe('update notice', () => {
  let service;
  before(async () => {
    service = await startService(['--release-version', '1.4.12']);
  });
  after(async () => {
    await service?.close();
  });

  it('offers a newer release until it is dismissed', { timeout: 120_000 }, async () => {
    const env = { QV_SERVICE_ORIGIN: service.origin, QV_SERVICE_CERT: service.cert };
    let host = await openHost({ env });
    try {
      const { driver } = host;
      await waitFor(
        driver,
        () => !!document.querySelector('.login-card') || !!document.querySelector('.desktop-chrome'),
        {
          timeoutMs: 15000,
        },
      );
      if (await driver.executeScript('return !!document.querySelector(".login-card")'))
        await signIn(driver, service);
      await workspaceShown(driver);
      await waitFor(driver, () => !!document.querySelector('.update-notice'));
      const notice = await driver.executeScript(`
        const notice = document.querySelector('.update-notice');
        return { text: notice.innerText, href: notice.querySelector('a').getAttribute('href') };`);
      assert.match(notice.text, /RI Duda 1\.4\.12/);
      assert.match(notice.text, /新版本已发布，可下载更新/);
      assert.equal(notice.href, `${service.origin}/downloads/desktop/RI-Duda-1.4.12-setup.exe`);
      await painted(driver);
      await screenshot('update-notice');

      // Hidden while a dialog is open.
      await driver.executeScript(`
        const dialog = document.createElement('div');
        dialog.id = 'probe';
        dialog.setAttribute('role', 'dialog');
        dialog.textContent = 'probe';
        document.getElementById('app').appendChild(dialog);`);
      await waitFor(driver, () => !document.querySelector('.update-notice'));
      await driver.executeScript('document.getElementById("probe").remove()');
      await waitFor(driver, () => !!document.querySelector('.update-notice'));

      await driver.findElement(By.css('.update-notice-close')).click();
      await waitFor(driver, () => !document.querySelector('.update-notice'));
      assert.equal(
        await driver.executeScript('return localStorage.getItem("qv-desktop-update-dismissed")'),
        '1.4.12',
      );
      await host.close();

      // A new window after the dismissal: no notice for the same version.
      host = await openHost({ env });
      await workspaceShown(host.driver);
      // The notice asked at mount; a later answer to the same question has settled after it.
      const seen = await host.driver.executeAsyncScript(`
        const done = arguments[0];
        window.__qvAutomation.shell()
          .then((shell) => shell.request('/desktop/release'))
          .then(() => requestAnimationFrame(() => done(!!document.querySelector('.update-notice'))), () => done('failed'));`);
      assert.equal(seen, false);
    } finally {
      await host.close();
    }
  });
});
