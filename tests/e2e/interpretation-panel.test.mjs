// The interpretation panel in the real window against the real demo service: the start button and
// its progress, analyses of several boards side by side with their notices, a retry under the same
// request id, the update refusal with its download link, a service-chosen timeframe moving the chart,
// a delisted contract, the exit question while an analysis runs, the school following the account,
// the sign-out clearing and a refused favourite. One window and one sign-in (a second one for the
// sign-out case); the service is restarted on the same port and data with each case's switches.
/* global MutationObserver, location */
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { hostWindowId, openHost, run, waitFor, waitForWindows } from './harness.mjs';
import { openAnalysis } from './analysis-steps.mjs';
import { RestartableService } from './demo-service.mjs';
import { signIn, signedOutAgain, workspaceShown } from './sign-in-steps.mjs';

const START = '[data-start-analysis]';
const EXIT_TITLE = '^退出 RI Duda？$';
const PACE = ['--analysis-pace-ms', '250', '--analysis-cache-seconds', '0'];

const textOf = (driver, css) =>
  driver.executeScript(`return document.querySelector(arguments[0])?.textContent ?? null;`, css);

describe('interpretation panel', () => {
  let dir;
  let launcherFile;
  let service;
  let host;
  let driver;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'qv-panel-'));
    launcherFile = join(dir, 'opened.txt');
    service = new RestartableService('qv-panel-service-');
    await service.start(['--log-requests', ...PACE]);
    host = await openHost({
      env: {
        QV_SERVICE_ORIGIN: service.origin,
        QV_SERVICE_CERT: service.cert,
        QV_TEST_LAUNCHER: launcherFile,
      },
    });
    driver = host.driver;
    await signIn(driver, service);
    await workspaceShown(driver);
    await recordToasts();
    await openAnalysis(driver, 'BTCUSDT', '1h');
  });
  after(async () => {
    await host?.close();
    await service?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  async function restart(args) {
    await service.kill();
    await service.start(['--log-requests', ...args]);
  }

  // Every toast of the page from now on, in order (they leave the screen after a while).
  function recordToasts() {
    return driver.executeScript(() => {
      window.__toasts = [];
      if (window.__toastsHeard) return;
      window.__toastsHeard = true;
      window.addEventListener('qv:toast', (event) => {
        const detail = event.detail;
        window.__toasts.push(typeof detail === 'string' ? detail : detail?.message);
      });
    });
  }
  const toasts = () => driver.executeScript(() => window.__toasts.slice());
  const toastShown = (text) =>
    waitFor(driver, (wanted) => window.__toasts.includes(wanted), { args: [text] });

  async function chooseSchool(school) {
    await driver.findElement(By.css('[data-school-picker]')).click();
    await driver.findElement(By.css(`.school-picker-list button[data-school="${school}"]`)).click();
    await waitFor(
      driver,
      (wanted) => document.querySelector('[data-school-picker] b')?.textContent === wanted,
      {
        args: [school],
      },
    );
  }

  const finished = () =>
    waitFor(driver, () => document.querySelector('[data-start-analysis]')?.textContent === '✓ 解盘完成', {
      timeoutMs: 30_000,
    });

  it('runs from the start button: waiting, the phases in order, the seconds, then the result', async () => {
    const from = service.lines.length;
    // Everything the button says while it runs, as it changes.
    await driver.executeScript((css) => {
      const button = document.querySelector(css);
      window.__labels = [];
      const note = () => {
        const label = button.querySelector('[data-progress-label]')?.textContent;
        const elapsed = button.querySelector('[data-elapsed]')?.textContent;
        if (label && window.__labels.at(-1)?.label !== label) window.__labels.push({ label, elapsed });
        if (elapsed) window.__lastElapsed = elapsed;
      };
      new MutationObserver(note).observe(button, { subtree: true, childList: true, characterData: true });
      // A double click: the second press arrives before the page has drawn the busy button.
      button.click();
      button.click();
    }, START);
    await finished();
    const labels = await driver.executeScript(() => window.__labels);
    const seen = labels.map((entry) => entry.label);
    assert.equal(seen[0], '等待解盘服务响应', JSON.stringify(seen));
    const order = ['准备解盘', '正在拉取 K 线', '正在计算结构', '正在整理结果', '正在保存结果', '解盘完成'];
    const positions = order.map((label) => seen.indexOf(label)).filter((index) => index >= 0);
    assert.ok(positions.length >= 4, JSON.stringify(seen));
    assert.deepEqual(
      positions,
      [...positions].sort((a, b) => a - b),
      JSON.stringify(seen),
    );
    assert.match(await driver.executeScript(() => window.__lastElapsed), /^已用时 [1-9]\d* 秒$/);
    assert.equal(
      service.lines.slice(from).filter((line) => line.startsWith('[panjie] analyze start')).length,
      1,
      'one request for the double click',
    );
    assert.ok(await textOf(driver, '[data-result-area]'));
    // A joint school's report names the finest timeframe it read; the chart stays where it was.
    assert.match(
      await textOf(driver, '[data-report-context]'),
      /^BTC · ICT\/SMC · 报告 (1H|15m) #\d+( · 图表 1H)?$/,
    );
    assert.equal(
      await driver.findElement(By.css(START)).getAttribute('aria-label'),
      '解盘完成，点击重新解盘当前视角',
    );
  });

  it(
    'runs BTC while ETH is shown, tells about both, and opens the finished one',
    { timeout: 60_000 },
    async () => {
      await openAnalysis(driver, 'BTCUSDT', '1h');
      await driver.findElement(By.css(START)).click();
      await waitFor(
        driver,
        () => document.querySelector('[data-start-analysis]')?.getAttribute('aria-busy') === 'true',
      );
      await openAnalysis(driver, 'ETHUSDT', '1h');
      await waitFor(
        driver,
        () =>
          document.querySelector('[data-running-elsewhere]')?.textContent ===
          'BTC · ICT/SMC · 1小时 仍在解盘，完成后保存到记录',
      );
      // While BTC runs anywhere the screen holds the update lock, and ETH itself is idle.
      assert.equal(
        await driver.executeScript(() => document.querySelector('[data-coin-screen]')?.dataset.updateLock),
        'true',
      );
      assert.equal(await driver.findElement(By.css(START)).isEnabled(), true);
      await waitFor(
        driver,
        () =>
          document.querySelector('[data-finished-elsewhere] span')?.textContent ===
          'BTC · ICT/SMC · 1小时 解盘已完成',
        { timeoutMs: 30_000 },
      );
      await toastShown('BTC · ICT/SMC · 1小时 解盘已完成，已保存到记录');
      assert.equal(await textOf(driver, '[data-result-area]'), null, 'the ETH panel is unchanged');
      await driver.findElement(By.css('[data-finished-elsewhere] button')).click();
      await waitFor(
        driver,
        () =>
          !!document.querySelector('[data-coin-screen="BTCUSDT"]') &&
          /^BTC · ICT\/SMC · 报告 1H/.test(
            document.querySelector('[data-report-context]')?.textContent ?? '',
          ),
        { timeoutMs: 20_000 },
      );
    },
  );

  it('retries a failed analysis under the same request id', { timeout: 60_000 }, async () => {
    await restart([...PACE, '--test-fail', 'POST:/panjie/analyze:500:1']);
    await openAnalysis(driver, 'SOLUSDT', '4h');
    await driver.findElement(By.css(START)).click();
    await waitFor(driver, () => !!document.querySelector('[data-analysis-error] [data-retry]'), {
      timeoutMs: 20_000,
    });
    const refused = await service.line(/^\[test-fail\] POST \/panjie\/analyze 500 request_id=/);
    const id = refused.split('request_id=')[1];
    await driver.findElement(By.css('[data-retry]')).click();
    await finished();
    await service.line(new RegExp(`^\\[panjie\\] analyze start request_id=${id} `));
  });

  it('sends a client the service no longer accepts to the download page', async () => {
    await restart([...PACE, '--test-contract', 'update-required']);
    await driver.executeScript(() => location.reload());
    await workspaceShown(driver);
    await recordToasts();
    await openAnalysis(driver, 'BTCUSDT', '4h');
    await driver.findElement(By.css(START)).click();
    await waitFor(
      driver,
      () =>
        document.querySelector('[data-analysis-error] span')?.textContent ===
        '请更新客户端后再使用解盘和追问。',
      { timeoutMs: 20_000 },
    );
    await driver.findElement(By.css('[data-download]')).click();
    const deadline = Date.now() + 10_000;
    while (!existsSync(launcherFile) && Date.now() < deadline)
      await new Promise((done) => setTimeout(done, 50));
    assert.equal(readFileSync(launcherFile, 'utf8').trim(), `${service.origin}/`);
    assert.equal(await driver.executeScript(() => location.protocol), 'app:');
  });

  it('follows the timeframe the service chose for 缠论 and tells why', { timeout: 60_000 }, async () => {
    await restart([...PACE, '--test-period-move', '15m:1h']);
    await driver.executeScript(() => location.reload());
    await workspaceShown(driver);
    await recordToasts();
    await openAnalysis(driver, 'BTCUSDT', '15m');
    await chooseSchool('缠论');
    await driver.findElement(By.css(START)).click();
    await finished();
    await toastShown('15分钟暂无合适结构，已采用1小时解盘');
    // No "图表 …" part: the chart moved to the report's 1h as well.
    assert.match(await textOf(driver, '[data-report-context]'), /^BTC · 缠论 · 报告 1H #\d+$/);
  });

  it('keeps the start button disabled on a delisted contract', async () => {
    await openAnalysis(driver, 'SRMUSDT', '1h');
    await waitFor(driver, () => !!document.querySelector('[data-inactive]'), { timeoutMs: 20_000 });
    assert.equal(await driver.findElement(By.css(START)).isEnabled(), false);
  });

  it(
    'asks before closing while an analysis runs, and keeps the window on No',
    { timeout: 60_000 },
    async () => {
      await openAnalysis(driver, 'ETHUSDT', '4h');
      await driver.findElement(By.css(START)).click();
      await waitFor(
        driver,
        () => document.querySelector('[data-coin-screen]')?.dataset.updateLock === 'true',
      );
      const id = await hostWindowId();
      await run('wmctrl', ['-i', '-c', id]);
      const [question] = await waitForWindows(EXIT_TITLE, { visible: true });
      await run('xdotool', ['windowfocus', '--sync', question]);
      await run('xdotool', ['key', 'alt+n']);
      await finished();
    },
  );

  it(
    'takes the school to the account: one PUT after a pause, back after signing in again',
    { timeout: 90_000 },
    async () => {
      await openAnalysis(driver, 'BTCUSDT', '1h');
      const from = service.lines.length;
      await chooseSchool('道氏');
      await chooseSchool('形态学');
      const chosenAt = Date.now();
      await chooseSchool('威科夫');
      await service.line(/^\[request\] PUT \/v1\/user\/settings 200$/, from);
      assert.ok(Date.now() - chosenAt >= 1_000, 'sent after the pause');
      assert.equal(
        service.lines.slice(from).filter((line) => line.startsWith('[request] PUT /v1/user/settings')).length,
        1,
      );

      await driver.executeScript(() => localStorage.setItem('qv_favs:extra@x.io', '[]'));
      const deviceId = await driver.executeScript(() => localStorage.getItem('qv_device_id'));
      assert.ok(deviceId, 'the ping created a device id');
      await driver.executeScript(
        `return window.__qvAutomation.shell().then((shell) => shell.currentNavigation().signOut());`,
      );
      await signedOutAgain(driver);
      const left = await driver.executeScript(() => Object.keys(localStorage));
      for (const key of ['qv-ind-params', 'qv-school', 'qv_favs'])
        assert.ok(!left.includes(key), `${key} is gone: ${left}`);
      assert.ok(!left.some((key) => key.startsWith('qv_favs:')), `${left}`);
      assert.equal(await driver.executeScript(() => localStorage.getItem('qv_device_id')), deviceId);

      await signIn(driver, service);
      await workspaceShown(driver);
      await waitFor(driver, () => localStorage.getItem('qv-school') === '威科夫', { timeoutMs: 10_000 });
      await openAnalysis(driver, 'BTCUSDT', '1h');
      assert.equal(await textOf(driver, '[data-school-picker] b'), '威科夫');
    },
  );

  it('puts a refused favourite back with a notice', async () => {
    await restart([...PACE, '--test-fail', 'POST:/favorites:500:1']);
    await recordToasts();
    await driver.executeScript(() => (location.hash = '#/coin/BNBUSDT'));
    const star = '[data-coin-screen="BNBUSDT"] [data-favourite-star]';
    await waitFor(driver, (css) => !!document.querySelector(css), { args: [star], timeoutMs: 20_000 });
    const before = await driver.findElement(By.css(star)).getAttribute('aria-pressed');
    assert.equal(before, 'false');
    await driver.findElement(By.css(star)).click();
    await toastShown('收藏同步失败，请检查网络后重试');
    await waitFor(driver, (css) => document.querySelector(css)?.getAttribute('aria-pressed') === 'false', {
      args: [star],
    });
    assert.deepEqual(
      (await toasts()).filter((text) => text.startsWith('收藏')),
      ['收藏同步失败，请检查网络后重试'],
    );
  });

  // For a person to look at, when QV_E2E_SCREENSHOTS names a folder: idle, running with the
  // notices, finished with each plan format, and the school list open, in both themes.
  describe('screenshots', { skip: !process.env.QV_E2E_SCREENSHOTS }, () => {
    const shots = process.env.QV_E2E_SCREENSHOTS;
    const setTheme = (theme) =>
      driver.executeScript(
        `return window.__qvAutomation.interpretation().then((hooks) => hooks.setTheme(arguments[0]));`,
        theme,
      );
    async function shoot(name) {
      for (const theme of ['light', 'dark']) {
        await setTheme(theme);
        await driver.executeScript(
          () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))),
        );
        await run('import', ['-window', 'root', join(shots, `panel-${name}-${theme}.png`)]);
      }
    }

    it('idle, running and the school list', { timeout: 90_000 }, async () => {
      await restart(['--analysis-pace-ms', '1500', '--analysis-cache-seconds', '0']);
      await openAnalysis(driver, 'ADAUSDT', '1h');
      await shoot('idle');
      await driver.findElement(By.css('[data-school-picker]')).click();
      await shoot('picker');
      await driver.findElement(By.css('[data-school-picker]')).click();
      await driver.findElement(By.css(START)).click();
      await openAnalysis(driver, 'LINKUSDT', '1h');
      await driver.findElement(By.css(START)).click();
      await waitFor(
        driver,
        () =>
          !!document.querySelector('[data-running-elsewhere] ') && !!document.querySelector('[data-elapsed]'),
      );
      await shoot('running');
      await finished();
    });

    for (const format of ['execution', 'current', 'plans']) {
      it(`finished with the ${format} format`, { timeout: 90_000 }, async () => {
        await restart([...PACE, '--test-plan-format', format]);
        await openAnalysis(driver, 'BTCUSDT', '4h');
        await chooseSchool(format === 'execution' ? '缠论' : '威科夫');
        await driver.findElement(By.css(START)).click();
        await finished();
        await shoot(`finished-${format}`);
      });
    }
    after(() => setTheme('light'));
  });
});
