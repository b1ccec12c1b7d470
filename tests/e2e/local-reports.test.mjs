// The local report library in the real window: two analyses made through the panel are read again
// with the service stopped, from the unreachable notice, searched and opened, without one request;
// then, signed in again, the account page's card clears every account's stored reports.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { openHost, run, waitFor } from './harness.mjs';
import { openAnalysis } from './analysis-steps.mjs';
import { RestartableService } from './demo-service.mjs';
import { signIn, workspaceShown } from './sign-in-steps.mjs';

const START = '[data-start-analysis]';
const PACE = ['--analysis-pace-ms', '250', '--analysis-cache-seconds', '0'];
const OTHER_OWNER = '777';
const OTHER_REPORT = {
  snapshot: {
    analysis: { summary: '另一个账户' },
    packet: { symbol: 'SOLUSDT' },
    analyzed_at: '2026-11-01T00:00:00Z',
  },
  messages: [],
};
// A stored report written to attack the page that reads it back.
const HOSTILE_TEXT = [
  '## 结构',
  '<script>window.__qvPwned = "script"</script>',
  '<img src=x onerror="window.__qvPwned = \'img\'">',
  '<svg onload="window.__qvPwned = \'svg\'"><circle r="4" /></svg>',
  '[点我](javascript:window.__qvPwned=1) 和 <a href="javascript:window.__qvPwned=2">这里</a>',
  '<p style="position:fixed;inset:0;background:red">遮罩</p>',
].join('\n\n');
const HOSTILE_REPORT = {
  snapshot: {
    analysis: {
      summary: '<img src=x onerror="window.__qvPwned = \'summary\'">恶意摘要',
      chan_original: { display_report: HOSTILE_TEXT },
    },
    packet: { symbol: 'XRPUSDT', school: '缠论', reference_price: 2 },
    analyzed_at: '2026-11-02T00:00:00Z',
  },
  messages: [
    { role: 'user', text: '<img src=x onerror="window.__qvPwned = \'question\'">问' },
    { role: 'ai', text: HOSTILE_TEXT },
  ],
};
const LIBRARY = '[data-local-reports]';
const ROWS = `${LIBRARY} [data-library-row]`;
const shots = process.env.QV_E2E_SCREENSHOTS;

// Runs body(cacheHooks, ...args) in the page and answers what it resolves to.
async function inPage(driver, body, ...args) {
  const answer = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     Promise.resolve()
       .then(() => (${body.toString()})(window.__qvCache, ...args))
       .then((value) => done({ value }), (error) => done({ error: String(error) }));`,
    ...args,
  );
  assert.equal(answer.error, undefined);
  return answer.value;
}

const textOf = (driver, css) =>
  driver.executeScript(`return document.querySelector(arguments[0])?.textContent ?? null;`, css);

const buttonWithText = (driver, text) =>
  waitFor(
    driver,
    (wanted) => [...document.querySelectorAll('button')].some((button) => button.textContent === wanted),
    { args: [text], timeoutMs: 20_000 },
  ).then(() => driver.findElement(By.xpath(`//button[normalize-space(.)="${text}"]`)));

async function shoot(driver, name) {
  if (!shots) return;
  for (const theme of ['light', 'dark']) {
    await driver.executeScript(
      `return window.__qvAutomation.interpretation().then((hooks) => hooks.setTheme(arguments[0]));`,
      theme,
    );
    await driver.executeScript(
      () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))),
    );
    await run('import', ['-window', 'root', join(shots, `library-${name}-${theme}.png`)]);
  }
}

describe('local report library', () => {
  let service;
  let host;
  let env;
  let owner;
  let dir;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'qv-library-'));
    service = new RestartableService('qv-library-service-');
    await service.start(['--log-requests', ...PACE]);
    env = {
      QV_SERVICE_ORIGIN: service.origin,
      QV_SERVICE_CERT: service.cert,
      QV_TEST_LAUNCHER: join(dir, 'opened.txt'),
    };
  });
  after(async () => {
    await host?.close();
    await service?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  async function analyse(driver, symbol) {
    await openAnalysis(driver, symbol);
    await driver.findElement(By.css(START)).click();
    await waitFor(
      driver,
      () => document.querySelector('[data-start-analysis]')?.textContent === '✓ 解盘完成',
      {
        timeoutMs: 30_000,
      },
    );
  }

  it('stores two analyses made through the panel', { timeout: 120_000 }, async () => {
    host = await openHost({ env });
    const { driver } = host;
    await signIn(driver, service);
    await workspaceShown(driver);
    await analyse(driver, 'BTCUSDT');
    await analyse(driver, 'ETHUSDT');
    owner = await waitFor(
      driver,
      () => JSON.parse(localStorage.getItem('qv-offline-report-owner-v1'))?.owner,
    );
    await waitFor(driver, () => typeof window.__qvCache === 'object');
    // The panel stores each finished analysis in the background.
    await waitFor(driver, (id) => window.__qvCache.listReportPreviews(id).then((list) => list.length === 2), {
      args: [owner],
    });
    // Another account's report on the same machine, for the clearing below.
    assert.equal(
      await inPage(
        driver,
        (cache, report, other) =>
          cache.putVeru('history-detail', 999, report, {
            owner: other,
            preview: { id: 999, symbol: 'SOLUSDT', analyzed_at: '2026-11-01T00:00:00Z' },
          }),
        OTHER_REPORT,
        OTHER_OWNER,
      ),
      true,
    );
    await host.close();
    host = null;
  });

  it(
    'reads them with the service stopped, searches and opens one, without any request',
    { timeout: 120_000 },
    async () => {
      await service.kill();
      host = await openHost({ env });
      const { driver } = host;
      await waitFor(driver, () => document.body.innerText.includes('暂时无法连接账户'), {
        timeoutMs: 30_000,
      });
      // The service comes back but still cannot confirm the account, and logs every request.
      await service.start(['--log-requests', '--test-fail', 'GET:/auth/me:503']);
      const from = service.lines.length;

      await (await buttonWithText(driver, '查看本机记录')).click();
      await waitFor(driver, (css) => document.querySelectorAll(css).length === 2, {
        args: [ROWS],
        timeoutMs: 20_000,
      });
      assert.equal(
        await driver.executeScript((css) => document.querySelector(css)?.dataset.updateLock, LIBRARY),
        'true',
      );
      assert.equal(await textOf(driver, '[data-library-count]'), '2 份已下载记录');
      const symbols = () =>
        driver.executeScript(
          (css) => [...document.querySelectorAll(css)].map((row) => row.querySelector('b').textContent),
          ROWS,
        );
      assert.deepEqual(await symbols(), ['ETHUSDT', 'BTCUSDT']);
      await shoot(driver, 'list');

      const search = await driver.findElement(By.css(`${LIBRARY} input[type=search]`));
      await search.sendKeys('eth');
      await waitFor(driver, (css) => document.querySelectorAll(css).length === 1, { args: [ROWS] });
      assert.deepEqual(await symbols(), ['ETHUSDT']);
      assert.equal(await textOf(driver, '[data-library-count]'), '1 份已下载记录');
      await search.sendKeys(Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE, 'btc');
      await waitFor(
        driver,
        (css) =>
          [...document.querySelectorAll(css)].map((row) => row.querySelector('b').textContent).join() ===
          'BTCUSDT',
        { args: [ROWS] },
      );

      // From the search field, Tab reaches the row and Enter opens it.
      await driver.actions().sendKeys(Key.TAB).perform();
      assert.equal(
        await driver.executeScript(() => document.activeElement?.dataset.libraryRow !== undefined),
        true,
      );
      await driver.actions().sendKeys(Key.ENTER).perform();
      await waitFor(driver, () => !!document.querySelector('[data-stored-report-text]'), {
        timeoutMs: 10_000,
      });
      const pane = await textOf(driver, '[data-stored-report]');
      assert.match(pane, /^BTCUSDT · ICT\/SMC/);
      assert.ok(pane.includes('历史快照，当前是否有效需重新检查。'));
      const report = (await textOf(driver, '[data-stored-report-text]')).trim();
      // The whole report, not the joint school's digest.
      assert.ok(report.includes('标准执行方案'), report);
      assert.ok(report.includes('入场参考'), report);
      assert.ok(!report.includes('ICT/SMC · 盘面解读'), report);
      assert.ok(report.endsWith('仅供参考，不构成投资建议。'), report);
      await shoot(driver, 'report');

      await driver.findElement(By.css(`${LIBRARY} [aria-label="关闭本机解盘记录"]`)).click();
      await waitFor(driver, (css) => !document.querySelector(css), { args: [LIBRARY] });
      // A request of the test's own marks the end: whatever the page sent while the library was
      // open reached the service before it.
      await driver.executeScript(
        `return window.__qvAutomation.net().then((net) => net.bridgeFetch('/api/qv-e2e-marker')).then(() => null, () => null);`,
      );
      const marker = await service.line(/^\[request\] GET \S*qv-e2e-marker/, from);
      const requests = service.lines
        .slice(from, service.lines.indexOf(marker))
        .filter((line) => line.startsWith('[request]'));
      assert.deepEqual(requests, []);
      await host.close();
      host = null;
    },
  );

  it("clears every account's stored reports from the account page card", { timeout: 120_000 }, async () => {
    await service.kill();
    await service.start(['--log-requests']);
    host = await openHost({ env });
    const { driver } = host;
    await workspaceShown(driver);
    await driver.executeScript(
      `return window.__qvAutomation.shell().then((shell) => shell.currentNavigation().openAccount());`,
    );
    await waitFor(
      driver,
      () =>
        /^已下载 2 份 · 约 \d+(\.\d)? (KB|MB)$/.test(
          document.querySelector('[data-local-report-summary]')?.textContent ?? '',
        ),
      { timeoutMs: 20_000 },
    );
    await shoot(driver, 'card');

    // A hostile stored report, opened from the card: nothing in it runs and nothing is launched.
    await waitFor(driver, () => typeof window.__qvCache === 'object');
    assert.equal(
      await inPage(
        driver,
        (cache, report, id) =>
          cache.putVeru('history-detail', 5000, report, {
            owner: id,
            preview: { id: 5000, symbol: 'XRPUSDT', school: '缠论', analyzed_at: '2026-11-02T00:00:00Z' },
          }),
        HOSTILE_REPORT,
        owner,
      ),
      true,
    );
    await driver.findElement(By.css('[data-open-local-reports]')).click();
    await waitFor(driver, (css) => document.querySelectorAll(css).length === 3, {
      args: [ROWS],
      timeoutMs: 20_000,
    });
    await driver.findElement(By.css(`${ROWS}[data-library-row="5000"]`)).click();
    await waitFor(driver, () => !!document.querySelector('[data-stored-report-text]'));
    await driver.executeScript(() => {
      const pane = document.querySelector('[data-stored-report]');
      pane.querySelector('details')?.setAttribute('open', '');
      for (const element of pane.querySelectorAll('*')) {
        element.dispatchEvent(new window.MouseEvent('mouseover', { bubbles: true }));
        if (element.localName === 'a') element.click();
      }
    });
    // Let any planted handler have its turn before looking.
    await driver.executeScript(
      () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))),
    );
    const found = await driver.executeScript(() => {
      const pane = document.querySelector('[data-stored-report]');
      return {
        pwned: window.__qvPwned ?? null,
        planted: [
          ...pane.querySelectorAll('img, script, svg, iframe, style, [style], [onerror], [onload]'),
        ].map((element) => element.outerHTML),
        links: [...pane.querySelectorAll('a[href]')].map((link) => link.getAttribute('href')),
        location: window.location.href.split('#')[0],
      };
    });
    assert.deepEqual(found, { pwned: null, planted: [], links: [], location: 'app://localhost/index.html' });
    assert.equal(existsSync(env.QV_TEST_LAUNCHER), false, 'the launcher got no call');
    await driver.findElement(By.css(`${LIBRARY} [aria-label="关闭本机解盘记录"]`)).click();
    await waitFor(driver, () =>
      document.querySelector('[data-local-report-summary]')?.textContent?.startsWith('已下载 3 份'),
    );
    await driver.findElement(By.css('[data-clear-local-reports]')).click();
    await (await buttonWithText(driver, '确认清理')).click();
    await waitFor(
      driver,
      () => document.querySelector('[data-clear-result]')?.textContent === '本机记录已清理。',
    );
    await waitFor(
      driver,
      () => document.querySelector('[data-local-report-summary]')?.textContent === '已下载 0 份 · 约 0 KB',
    );
    await shoot(driver, 'card-cleared');
    await waitFor(driver, () => typeof window.__qvCache === 'object');
    const left = await inPage(
      driver,
      async (cache, mine, other) => ({
        mine: await cache.listReportPreviews(mine),
        other: (await cache.getVeru('history-detail', 999, { owner: other })) ?? null,
      }),
      owner,
      OTHER_OWNER,
    );
    assert.deepEqual(left, { mine: [], other: null });
  });
});
