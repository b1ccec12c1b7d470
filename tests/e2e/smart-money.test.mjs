// The smart-money screen in the real window against the real demo service: it renders from the
// moving demo world, refreshes without moving what the user reads, searches, leads to a coin and
// back into the open clue, follows and unfollows with an undo, meets a moved leaderboard and
// failing discovery, opens identity sources through the host's launcher, and shows hostile service
// text as text. One window and one sign-in; the world moves every few seconds, and discovery
// failures are switched on and off through the service's faults file.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { openHost, run, waitFor } from './harness.mjs';
import { RestartableService } from './demo-service.mjs';
import { DEMO_PASSWORD, signIn, signedOutAgain, workspaceShown } from './sign-in-steps.mjs';

const STEP_SECONDS = 12;
const SCREEN = '.sm-screen';

describe('smart-money screen', () => {
  let dir;
  let faultsFile;
  let launcherFile;
  let service;
  let host;
  const serviceArgs = () => [
    '--log-requests',
    '--test-smart-step-seconds',
    String(STEP_SECONDS),
    '--test-faults',
    faultsFile,
  ];
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'qv-smart-money-'));
    faultsFile = join(dir, 'faults.txt');
    launcherFile = join(dir, 'opened.txt');
    writeFileSync(faultsFile, '');
    service = new RestartableService('qv-smart-money-service-');
    await service.start(serviceArgs());
    host = await openHost({
      env: {
        QV_SERVICE_ORIGIN: service.origin,
        QV_SERVICE_CERT: service.cert,
        QV_TEST_LAUNCHER: launcherFile,
      },
    });
    await signIn(host.driver, service);
    await workspaceShown(host.driver);
    await host.driver.executeScript(() => (window.location.hash = '#/smart'));
  });
  after(async () => {
    await host?.close();
    await service?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  // The first visible element matching css whose text contains text.
  async function element(css, text = '') {
    const found = await waitFor(
      host.driver,
      (selector, wanted) =>
        [...document.querySelectorAll(selector)].some(
          (el) => el.getClientRects().length > 0 && el.textContent.includes(wanted),
        ),
      { args: [css, text], timeoutMs: 20000 },
    );
    assert.ok(found);
    for (const candidate of await host.driver.findElements(By.css(css))) {
      if ((await candidate.isDisplayed()) && (await candidate.getText()).includes(text)) return candidate;
    }
    throw new Error(`no ${css} with ${text}`);
  }
  // Brought to the middle first: the shell's header stays over the top of the page.
  async function click(css, text) {
    const target = await element(css, text);
    await host.driver.executeScript((el) => el.scrollIntoView({ block: 'center' }), target);
    await target.click();
  }
  const toastShows = (text) =>
    waitFor(host.driver, (wanted) => document.querySelector('.sm-toast')?.textContent.includes(wanted), {
      args: [text],
      timeoutMs: 20000,
    });
  const tab = (name) => click('.sm-tab', name);
  const keys = (css) =>
    host.driver.executeScript(
      (selector) => [...document.querySelectorAll(selector)].map((el) => el.dataset.key),
      css,
    );
  const requestsFrom = (from, pattern) => service.lines.slice(from).filter((line) => pattern.test(line));

  it('renders clues, named actions and the feed from the demo world', async () => {
    await waitFor(
      host.driver,
      (screen) => {
        const root = document.querySelector(screen);
        return (
          !!root &&
          root.querySelectorAll('.sm-discovery [data-key]').length > 0 &&
          root.querySelectorAll('.sm-action').length > 0
        );
      },
      { args: [SCREEN], timeoutMs: 30000 },
    );
    const heading = await host.driver.findElement(By.css('.sm-discovery h3')).getText();
    assert.match(heading, /^正在发生 \d+ 条$/);
    await click('.sm-discovery .sm-link-button', '数据状态');
    const sources = await host.driver.findElement(By.css('.sm-sources')).getText();
    assert.match(
      sources,
      /Hyperliquid\s*持仓 \d+\/\d+ · \d\d-\d\d \d\d:\d\d\s*成交扫描 \d+\/\d+ · 历史完整 \d+/,
    );
  });

  it('asks for a whole address, and opens a coin by its code', async () => {
    const field = await host.driver.findElement(By.css('.sm-search input'));
    await field.sendKeys('0x12');
    await click('.sm-search button', '查看');
    await toastShows('请输入完整的钱包地址');
    await field.clear();
    await field.sendKeys('PEPE');
    await click('.sm-search button', '查看');
    await waitFor(host.driver, () => window.location.hash === '#/coin/1000PEPEUSDT', { timeoutMs: 20000 });
    await host.driver.navigate().back();
    await waitFor(host.driver, () => window.location.hash === '#/smart');
    await element('.sm-action');
  });

  it('opens the coin of a clue, and Back reopens the clue at its scroll', async () => {
    // A low window, so that the sheet's list of wallets scrolls.
    await host.driver.manage().window().setRect({ width: 1200, height: 600 });
    await element('.sm-clue');
    // The clue with the most wallets.
    await host.driver.executeScript(() => {
      const wallets = (card) =>
        [...card.textContent.matchAll(/(\d+) ?个地址/g)].reduce((sum, match) => sum + Number(match[1]), 0);
      const cards = [...document.querySelectorAll('.sm-clue')];
      cards.sort((a, b) => wallets(b) - wallets(a))[0].click();
    });
    const sheet = await element('[role=dialog] .sm-sheet-body');
    const symbol = await host.driver.executeScript(() =>
      document
        .querySelector('[role=dialog][aria-label$="观察详情"]')
        .getAttribute('aria-label')
        .replace('观察详情', ''),
    );
    const scrolled = await host.driver.executeScript((body) => {
      body.scrollTop = Math.floor((body.scrollHeight - body.clientHeight) / 2);
      return body.scrollTop;
    }, sheet);
    assert.ok(scrolled > 0, 'the sheet scrolls');
    assert.equal(
      await host.driver.executeScript(() => document.querySelector('.sm-screen').dataset.updateLock),
      'true',
    );
    // Pressing the button brings it into view first: the sheet is left where that puts it.
    const leftAt = await host.driver.executeScript((body) => {
      body.querySelector('.sm-go-coin').scrollIntoView({ block: 'nearest' });
      return body.scrollTop;
    }, sheet);
    await click('[role=dialog] .sm-go-coin', `查看 ${symbol} 行情 ›`);
    await waitFor(host.driver, () => window.location.hash.startsWith('#/coin/'), { timeoutMs: 20000 });
    await host.driver.navigate().back();
    await waitFor(
      host.driver,
      (wanted) =>
        window.location.hash === '#/smart' &&
        document.querySelector('[role=dialog] .sm-sheet-body')?.scrollTop === wanted,
      { args: [leftAt], timeoutMs: 20000 },
    );
    await click('[role=dialog] .sm-close');
    await waitFor(host.driver, () => !document.querySelector('[role=dialog]'));
    await host.driver.manage().window().setRect({ width: 1440, height: 900 });
    assert.equal(
      await host.driver.executeScript(
        () => document.querySelector('.sm-screen').dataset.updateLock ?? 'none',
      ),
      'none',
    );
  });

  it(
    'holds a moved world behind the update button while the list stays put',
    { timeout: 90_000 },
    async () => {
      const before = await keys('.sm-action');
      assert.ok(before.length > 0);
      await waitFor(host.driver, () => !!document.querySelector('.sm-feed .sm-update'), { timeoutMs: 60000 });
      assert.deepEqual(await keys('.sm-action'), before, 'the feed did not move');
      const label = await host.driver.findElement(By.css('.sm-feed .sm-update')).getText();
      assert.match(label, /^(\d+ 条新动态|动态已更新) ↻$/);
      await click('.sm-feed .sm-update');
      await waitFor(host.driver, () => !document.querySelector('.sm-feed .sm-update'));
    },
  );

  it(
    'follows from the leaderboard, reloads the lists, unfollows and undoes it',
    { timeout: 60_000 },
    async () => {
      await tab('钱包');
      await element('.sm-rank-row');
      const from = service.lines.length;
      await click('.sm-rank-row .sm-chip', '+ 关注');
      await toastShows('已关注钱包');
      await service.line(/^\[request\] POST \/v1\/smart-money\/subs 200$/, from);
      for (const path of [
        /GET \/v1\/smart-money\/discover\?/,
        /GET \/v1\/smart-money\/feed\?/,
        /GET \/v1\/smart-money\/subs 200/,
      ]) {
        await service.line(path, from);
      }
      await tab('我的关注');
      await element('.sm-follows h3', '已关注 1 个钱包');
      await click('.sm-follow .sm-link-button', '取消关注');
      await toastShows('已取消关注');
      await element('.sm-follows h3', '已关注 0 个钱包');
      await click('.sm-toast .sm-link-button', '撤销');
      await element('.sm-follows h3', '已关注 1 个钱包');
      assert.equal(requestsFrom(from, /^\[request\] DELETE \/v1\/smart-money\/subs\/\d+ 200$/).length, 1);
    },
  );

  it('tells the user when the leaderboard moved under "继续加载"', { timeout: 60_000 }, async () => {
    await tab('钱包');
    await element('.sm-rank-row');
    const version = () =>
      host.driver.executeScript(() =>
        window.__qvAutomation
          .shell()
          .then((shell) =>
            shell.request('/v1/smart-money/leaderboard?days=30&limit=30&paged=true&tab=verified', {
              auth: true,
            }),
          )
          .then((page) => String(page.next_cursor).split('.')[0]),
      );
    const first = await version();
    await click('.sm-rank .sm-more-button', '继续加载');
    await waitFor(host.driver, () => document.querySelectorAll('.sm-rank-row').length > 30, {
      timeoutMs: 20000,
    });
    const shown = await keys('.sm-rank-row');
    // The next page's cursor belongs to this version; once the world steps, it is refused.
    for (;;) {
      if ((await version()) !== first) break;
      await waitFor(host.driver, () => true);
    }
    await click('.sm-rank .sm-more-button', '继续加载');
    await toastShows('列表已更新，点击刷新后继续查看');
    assert.deepEqual(await keys('.sm-rank-row'), shown, 'the rows stay');
    assert.equal(
      await host.driver.executeScript(() => !!document.querySelector('.sm-rank .sm-more-button')),
      false,
    );
  });

  it('keeps the clues through discovery failures, and "重试" recovers', { timeout: 90_000 }, async () => {
    await tab('动态');
    await element('.sm-discovery [data-key]');
    const clues = await keys('.sm-discovery [data-key]');
    writeFileSync(faultsFile, 'GET:/v1/smart-money/discover:500\n');
    const line = await waitFor(
      host.driver,
      () => {
        const banner = [...document.querySelectorAll('.sm-discovery .sm-banner')].find((el) =>
          el.textContent.startsWith('刷新暂时未成功'),
        );
        return banner?.textContent ?? '';
      },
      { timeoutMs: 60000 },
    );
    assert.match(line, /^刷新暂时未成功 · 显示 \d\d-\d\d \d\d:\d\d 的线索 (重试|更新中…)$/);
    assert.deepEqual(await keys('.sm-discovery [data-key]'), clues, 'the clues are kept');
    writeFileSync(faultsFile, '');
    // The client's own back-off may answer a press or two with the stored failure.
    await waitFor(
      host.driver,
      () => {
        const banner = document.querySelector('.sm-discovery .sm-banner');
        if (!banner) return true;
        const retry = banner.querySelector('button');
        if (retry && !retry.disabled && retry.textContent === '重试') retry.click();
        return false;
      },
      { timeoutMs: 60000 },
    );
  });

  it('opens identity sources through the launcher', { timeout: 60_000 }, async () => {
    await click('.sm-id-badge');
    await element('[role=dialog][aria-label=身份依据] .sm-id-title');
    await click('[role=dialog][aria-label=身份依据] .sm-id-sources .sm-link-button', '↗');
    await waitFor(
      host.driver,
      () => true, // one page turn for the command to reach the host
    );
    const launched = () => (existsSync(launcherFile) ? readFileSync(launcherFile, 'utf8') : '');
    for (let turn = 0; !launched().includes('https://example.org/identities/'); turn += 1) {
      assert.ok(turn < 200, 'the source reached the launcher');
      await waitFor(host.driver, () => true);
    }
    await click('[role=dialog][aria-label=身份依据] .sm-close');
  });

  it('shows hostile service text as text and runs none of it', { timeout: 90_000 }, async () => {
    await service.kill();
    await service.start([...serviceArgs(), '--test-hostile-texts']);
    await host.driver.executeScript(() => {
      delete window.__qvPwned;
      window.alert = () => (window.__qvPwned = true);
    });
    // Another window asks the service afresh.
    await host.driver.executeScript(() => {
      const select = [...document.querySelectorAll('.sm-select select')].find((el) =>
        el.querySelector('option[value="240"]'),
      );
      select.value = '240';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await waitFor(
      host.driver,
      () =>
        [...document.querySelectorAll('.sm-clue .sm-card-title')].some((el) =>
          el.textContent.includes('<img'),
        ),
      { timeoutMs: 30000 },
    );
    await click('.sm-clue');
    await element('[role=dialog] .sm-fold', '数据说明');
    await host.driver.executeScript(() => {
      for (const fold of document.querySelectorAll('[role=dialog] details')) fold.open = true;
    });
    const sheetText = await host.driver.executeScript(
      () => document.querySelector('[role=dialog]').textContent,
    );
    assert.ok(sheetText.includes("<script>alert('basis')</script>"), 'the basis reads as text');
    await click('[role=dialog] .sm-close');
    await click('.sm-id-badge');
    await element('[role=dialog][aria-label=身份依据] .sm-id-sources');
    const found = await host.driver.executeScript(() => {
      const hostile = [];
      for (const el of document.querySelectorAll('.sm-screen *, [role=dialog] *')) {
        if (['script', 'iframe', 'b', 'i'].includes(el.localName)) hostile.push(el.localName);
        if (el.localName === 'img' && !el.closest('.sym-coin-icon')) hostile.push('img');
        for (const { name } of el.attributes) if (name.startsWith('on')) hostile.push(name);
      }
      const sources = document.querySelector('[role=dialog][aria-label=身份依据] .sm-id-sources').textContent;
      return { hostile, sources, pwned: !!window.__qvPwned };
    });
    assert.deepEqual(found.hostile, []);
    assert.match(
      found.sources,
      /<i>来源<\/i> javascript:alert\('source'\)/,
      'the javascript: source is plain text',
    );
    assert.equal(found.pwned, false);
    await click('[role=dialog][aria-label=身份依据] .sm-close');
    await service.kill();
    await service.start(serviceArgs());
  });

  describe('screenshots', { skip: !process.env.QV_E2E_SCREENSHOTS }, () => {
    const shots = process.env.QV_E2E_SCREENSHOTS;
    const setTheme = (theme) =>
      host.driver.executeScript(
        (choice) => window.__qvAutomation.interpretation().then((hooks) => hooks.setTheme(choice)),
        theme,
      );
    const frames = () =>
      host.driver.executeScript(
        () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))),
      );
    async function shoot(name) {
      for (const theme of ['light', 'dark']) {
        await setTheme(theme);
        await frames();
        await run('import', ['-window', 'root', join(shots, `smart-${name}-${theme}.png`)]);
      }
    }

    it('the three tabs, the clue sheet and the identity dialog', { timeout: 90_000 }, async () => {
      await host.driver.executeScript(() => window.scrollTo(0, 0));
      await tab('动态');
      await element('.sm-action');
      await shoot('feed');
      await tab('钱包');
      await element('.sm-rank-row');
      await shoot('rank');
      if (!(await host.driver.executeScript(() => !!document.querySelector('.sm-rank-row .sm-chip.is-on')))) {
        await click('.sm-rank-row .sm-chip', '+ 关注');
        await toastShows('已关注钱包');
      }
      await tab('我的关注');
      await element('.sm-follow');
      await shoot('follow');
      await tab('动态');
      await click('.sm-clue');
      await element('[role=dialog] .sm-sheet-body');
      await shoot('clue-sheet');
      await click('[role=dialog] .sm-close');
      await click('.sm-id-badge');
      await element('[role=dialog][aria-label=身份依据] .sm-id-title');
      await shoot('identity');
      await click('[role=dialog][aria-label=身份依据] .sm-close');
      await setTheme('system');
    });
  });

  it(
    'shows another account nothing of the first, with the service stopped',
    { timeout: 120_000 },
    async () => {
      const { driver } = host;
      const other = 'other@riduda.local';
      await service.kill();
      await service.start([...serviceArgs(), '--demo-email', other]);
      await driver.executeScript(() =>
        window.__qvAutomation.shell().then((shell) => shell.currentNavigation().signOut()),
      );
      await signedOutAgain(driver);
      await signIn(driver, service, { email: other, password: DEMO_PASSWORD });
      await workspaceShown(driver);
      await service.kill();
      await driver.executeScript(() => (window.location.hash = '#/smart'));
      await element(SCREEN);
      // Every list has asked and failed: what shows now is all this account will see.
      await element('.sm-discovery .sm-banner', '线索暂时无法加载');
      await tab('我的关注');
      await element('.sm-follows .sm-banner', '关注更新失败');
      const seen = await driver.executeScript(() => ({
        cards: document.querySelectorAll('.sm-screen [data-key]').length,
        follows: document.querySelector('.sm-follows h3').textContent,
      }));
      assert.deepEqual(seen, { cards: 0, follows: '已关注 0 个钱包' });
    },
  );
});
