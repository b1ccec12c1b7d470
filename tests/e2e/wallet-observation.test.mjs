// The wallet screen in the real window against the real demo service: opened from the smart-money
// feed, positions that open their coin, the concentration tag, following with alert settings that
// survive an unfollow and its undo, the sheet's focus and update lock, the performance chart drawn
// in the theme's colours, the window switch, the view kept per wallet, the read cursor sent once
// and again after a failure, the address copied to the X clipboard, another platform of the same
// address, and an answer for the wrong window refused. One window and one sign-in; failures are
// switched on through the service's faults file.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { openHost, run, waitFor } from './harness.mjs';
import { RestartableService } from './demo-service.mjs';
import { signIn, workspaceShown } from './sign-in-steps.mjs';

const SCREEN = '.wo-screen';
const CONCENTRATED = '0x00000000000000000000000000000000000a8020';
const SPREAD = '0x00000000000000000000000000000000000a6040';
const OBSERVED_ONLY = '0x00000000000000000000000000000000000a0b50';
const LOSING_DAYS = '0x00000000000000000000000000000000000adec0';
const SEEN = /\[request\] POST \S*\/smart-money\/subs\/seen \d+/;
const DETAIL = /\[request\] GET \S*\/smart-money\/wallets\/0x/;

describe('wallet observation', () => {
  let dir;
  let faultsFile;
  let service;
  let host;
  let feedWallet;
  const serviceArgs = (extra = []) => ['--log-requests', '--test-faults', faultsFile, ...extra];
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'qv-wallet-'));
    faultsFile = join(dir, 'faults.txt');
    writeFileSync(faultsFile, '');
    service = new RestartableService('qv-wallet-service-');
    await service.start(serviceArgs());
    host = await openHost({ env: { QV_SERVICE_ORIGIN: service.origin, QV_SERVICE_CERT: service.cert } });
    await signIn(host.driver, service);
    await workspaceShown(host.driver);
    await host.driver.executeScript(() => (window.location.hash = '#/smart'));
  });
  after(async () => {
    await host?.close();
    await service?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const until = (condition, args = [], timeoutMs = 20000) =>
    waitFor(host.driver, condition, { args, timeoutMs });
  // The first visible element matching css whose text contains text.
  async function element(css, text = '') {
    await until(
      (selector, wanted) =>
        [...document.querySelectorAll(selector)].some(
          (el) => el.getClientRects().length > 0 && el.textContent.includes(wanted),
        ),
      [css, text],
    );
    for (const candidate of await host.driver.findElements(By.css(css))) {
      if ((await candidate.isDisplayed()) && (await candidate.getText()).includes(text)) return candidate;
    }
    throw new Error(`no ${css} with ${text}`);
  }
  async function click(css, text) {
    const target = await element(css, text);
    await host.driver.executeScript((el) => el.scrollIntoView({ block: 'center' }), target);
    await target.click();
  }
  const hashIs = (hash) => until((wanted) => window.location.hash === wanted, [hash]);
  const goTo = async (hash) => {
    await host.driver.executeScript((wanted) => (window.location.hash = wanted), hash);
    await hashIs(hash);
  };
  const openWallet = async (address, platform = 'hyperliquid') => {
    await goTo(`#/wallet/${platform}/${address}`);
    await element(`${SCREEN} .wo-address`);
  };
  const toastShows = (text) =>
    until(
      (wanted) =>
        [...document.querySelectorAll('.wo-toast-region, .app-toast-region')].some((el) =>
          el.textContent.includes(wanted),
        ),
      [text],
    );
  const tab = (name) => click(`${SCREEN} .wo-tabs button`, name);
  const tags = () =>
    host.driver.executeScript(() =>
      [...document.querySelectorAll('.wo-screen .wo-tag')].map((el) => el.textContent),
    );
  const lineCount = (pattern) => service.lines.filter((line) => pattern.test(line)).length;
  const sheetOpen = () => until(() => !!document.querySelector('[role=dialog][aria-label=重要动作提醒]'));
  const sheetClosed = () => until(() => !document.querySelector('[role=dialog][aria-label=重要动作提醒]'));
  const formState = () =>
    host.driver.executeScript(() => {
      const sheet = document.querySelector('[role=dialog][aria-label=重要动作提醒]');
      return {
        amount: sheet.querySelector('input[name=min_amount]').value,
        inApp: sheet.querySelector('input[name=in_app]').checked,
        kinds: [...sheet.querySelectorAll('input[name^=kind_]')]
          .filter((box) => box.checked)
          .map((box) => box.name),
      };
    });

  it('opens a Hyperliquid wallet from the feed and shows its positions', async () => {
    await element('.sm-action');
    feedWallet = await host.driver.executeScript(() => {
      const cards = [...document.querySelectorAll('.sm-action')];
      const card = cards.find((el) => el.textContent.includes('Hyperliquid')) ?? cards[0];
      card.scrollIntoView({ block: 'center' });
      card.click();
      return window.location.hash;
    });
    await until(() => window.location.hash.startsWith('#/wallet/'));
    feedWallet = await host.driver.executeScript(() => window.location.hash);
    const heading = await element(`${SCREEN} .wo-panel-head h3`, '当前持仓');
    assert.match(await heading.getText(), /^当前持仓 \d+$/);
  });

  it('tags a concentrated wallet, and a position opens its coin', async () => {
    await openWallet(CONCENTRATED);
    await element(`${SCREEN} .wo-position`);
    assert.ok((await tags()).includes('持仓集中'));
    assert.ok((await tags()).includes('低频调仓'));
    await click(`${SCREEN} .wo-position[data-coin=BTC]`);
    await hashIs('#/coin/BTCUSDT');
    await host.driver.navigate().back();
    await hashIs(`#/wallet/hyperliquid/${CONCENTRATED}`);
    await openWallet(SPREAD);
    await element(`${SCREEN} .wo-position`);
    assert.ok(!(await tags()).includes('持仓集中'));
  });

  it('copies the address to the system clipboard', async () => {
    await click(`${SCREEN} .wo-address .wo-link`, '复制');
    await toastShows('地址已复制');
    assert.equal((await run('xclip', ['-o', '-selection', 'clipboard'])).trim(), SPREAD);
  });

  it(
    'follows with default alerts, checks and saves them, and an undone unfollow keeps them',
    {
      timeout: 90_000,
    },
    async () => {
      await click(`${SCREEN} .wo-follow`, '+ 关注');
      await toastShows('已关注钱包');
      await click(`${SCREEN} .wo-link`, '动作提醒设置 ›');
      await sheetOpen();
      assert.deepEqual(await formState(), {
        amount: '10000',
        inApp: true,
        kinds: ['kind_open', 'kind_add', 'kind_reduce', 'kind_close'],
      });
      assert.equal(
        await host.driver.executeScript(() => document.querySelector('.wo-screen').dataset.updateLock),
        'true',
      );
      const amount = await host.driver.findElement(By.css('input[name=min_amount]'));
      const save = () => click('[role=dialog] button[type=submit]', '保存设置');
      const error = (text) => element('[role=dialog] .wa-error', text);
      await amount.clear();
      await amount.sendKeys('-1');
      await save();
      await error('请填写有效的金额');
      await amount.clear();
      await save();
      await error('请填写有效的金额');
      await amount.sendKeys('5000');
      for (const kind of ['open', 'add', 'reduce', 'close']) await click(`input[name=kind_${kind}]`);
      await save();
      await error('至少选择一种动作');
      await click('input[name=kind_open]');
      await click('input[name=kind_close]');
      await save();
      await sheetClosed();
      await until(() => document.querySelector('.wo-screen').dataset.updateLock === undefined);

      await click(`${SCREEN} .wo-follow`, '✓ 已关注');
      await toastShows('已取消关注');
      await click('.wo-toast-region .sm-link-button', '撤销');
      await toastShows('已恢复关注');
      await click(`${SCREEN} .wo-link`, '动作提醒设置 ›');
      await sheetOpen();
      await until(() => document.querySelector('input[name=min_amount]')?.value === '5000');
      assert.deepEqual(await formState(), {
        amount: '5000',
        inApp: true,
        kinds: ['kind_open', 'kind_close'],
      });
      await click('[role=dialog] .sm-close');
      await sheetClosed();
    },
  );

  it('keeps Tab inside the sheet, closes it on Escape and gives the focus back', async () => {
    const opener = await element(`${SCREEN} .wo-link`, '动作提醒设置 ›');
    await opener.click();
    await sheetOpen();
    await until(() => document.querySelector('[role=dialog]')?.contains(document.activeElement));
    for (let i = 0; i < 12; i += 1) {
      await host.driver.actions().sendKeys(Key.TAB).perform();
      assert.ok(
        await host.driver.executeScript(() =>
          document.querySelector('[role=dialog]').contains(document.activeElement),
        ),
      );
    }
    await host.driver.actions().sendKeys(Key.ESCAPE).perform();
    await sheetClosed();
    await until(() => document.activeElement?.textContent === '动作提醒设置 ›');
  });

  it('edits the same alerts from the followed wallets of the smart-money screen', async () => {
    await goTo('#/smart');
    await click('.sm-tab', '我的关注');
    const card = '.sm-follow[data-key]';
    await element(card, '0x0000…6040');
    await host.driver.executeScript(() => {
      const follow = [...document.querySelectorAll('.sm-follow')].find((el) =>
        el.textContent.includes('0x0000…6040'),
      );
      [...follow.querySelectorAll('button')]
        .find((button) => button.textContent.includes('重要动作提醒'))
        .click();
    });
    await sheetOpen();
    assert.deepEqual(await formState(), { amount: '5000', inApp: true, kinds: ['kind_open', 'kind_close'] });
    const amount = await host.driver.findElement(By.css('input[name=min_amount]'));
    await amount.clear();
    await amount.sendKeys('7000');
    await click('[role=dialog] button[type=submit]', '保存设置');
    await sheetClosed();
    await openWallet(SPREAD);
    await click(`${SCREEN} .wo-link`, '动作提醒设置 ›');
    await sheetOpen();
    await until(() => document.querySelector('input[name=min_amount]')?.value === '7000');
    await click('[role=dialog] .sm-close');
    await sheetClosed();
  });

  it('draws the performance chart, bars below zero in the down colour, and the 90-day window', async () => {
    await openWallet(LOSING_DAYS);
    await tab('交易表现');
    await element(`${SCREEN} .wo-status`, '当前显示近30天');
    const inked = () =>
      until(() => {
        const canvases = [...document.querySelectorAll('.wo-chart-canvas canvas')];
        return canvases.some((canvas) => {
          const data = canvas.getContext('2d')?.getImageData(0, 0, canvas.width, canvas.height).data ?? [];
          const first = data.slice(0, 4).join();
          for (let i = 0; i < data.length; i += 4 * 7) if (data.slice(i, i + 4).join() !== first) return true;
          return false;
        });
      });
    await inked();
    await click(`${SCREEN} .wo-chart-head button`, '每日');
    await until(() => document.querySelector('.wo-chart')?.dataset.mode === 'daily');
    const downBars = await until(() => {
      const probe = document.createElement('span');
      probe.style.color = 'var(--down)';
      document.body.append(probe);
      const [r, g, b] = getComputedStyle(probe).color.match(/\d+/g).map(Number);
      probe.remove();
      let count = 0;
      for (const canvas of document.querySelectorAll('.wo-chart-canvas canvas')) {
        const data = canvas.getContext('2d')?.getImageData(0, 0, canvas.width, canvas.height).data ?? [];
        for (let i = 0; i < data.length; i += 4) {
          if (Math.abs(data[i] - r) + Math.abs(data[i + 1] - g) + Math.abs(data[i + 2] - b) < 12) count += 1;
        }
      }
      return count > 50 && count;
    });
    assert.ok(downBars > 50);
    await click(`${SCREEN} .wo-segments button`, '90天');
    await element(`${SCREEN} .wo-status`, '当前显示近90天');
  });

  it('restores tab, window and story when coming back to a wallet', async () => {
    await goTo('#/smart');
    await openWallet(LOSING_DAYS);
    await element(`${SCREEN} .wo-status`, '当前显示近90天');
    const selected = await host.driver.executeScript(
      () => document.querySelector('.wo-tabs [aria-selected=true]')?.textContent,
    );
    assert.equal(selected, '交易表现');

    await goTo(feedWallet);
    await tab('动作');
    await element(`${SCREEN} .wo-panel-head h3`, '动作时间线');
    const stories = await host.driver.executeScript(
      () => document.querySelectorAll('.wo-screen select option').length,
    );
    if (stories > 1) {
      await host.driver.executeScript(() => {
        const select = document.querySelector('.wo-screen select');
        select.value = '1';
        select.dispatchEvent(new Event('change', { bubbles: true }));
      });
    }
    await goTo('#/smart');
    await goTo(feedWallet);
    await element(`${SCREEN} .wo-panel-head h3`, '动作时间线');
    if (stories > 1) {
      assert.equal(
        await host.driver.executeScript(() => document.querySelector('.wo-screen select').value),
        '1',
      );
    }
  });

  it('marks a cursor read once, and after a failed send tells the user and sends it again', async () => {
    // The feed wallet's cursor went out when it was first shown; another window of it, loaded
    // from the service, carries the same cursor and sends nothing.
    const before = lineCount(SEEN);
    assert.ok(before >= 1);
    let from = service.lines.length;
    await tab('交易表现');
    await click(`${SCREEN} .wo-segments button`, '90天');
    await service.line(DETAIL, from);
    await until(() => !document.querySelector('.wo-head .qv-button').disabled);
    // A later load from the service: a cursor sent by the last answer would be logged by now.
    from = service.lines.length;
    await openWallet(CONCENTRATED);
    await service.line(DETAIL, from);
    await until(() => !document.querySelector('.wo-head .qv-button').disabled);
    assert.equal(lineCount(SEEN), before, 'the same cursor is not sent again');

    // A wallet not opened before, whose cursor has not been sent: its first send fails.
    writeFileSync(faultsFile, 'POST:/v1/smart-money/subs/seen:500:1\n');
    await goTo('#/smart');
    await click('.sm-tab', '动态');
    await element('.sm-action');
    const opened = await host.driver.executeScript((shown) => {
      const card = [...document.querySelectorAll('.sm-action')].find(
        (el) =>
          el.textContent.includes('Hyperliquid') && !shown.includes(el.querySelector('.sm-actor')?.title),
      );
      card?.click();
      return !!card;
    }, feedWallet);
    assert.ok(opened);
    await until(
      (shown) => window.location.hash.startsWith('#/wallet/') && window.location.hash !== shown,
      [feedWallet],
    );
    await toastShows('已读状态暂未同步，可再次刷新');
    const failedAt = service.lines.length;
    await click(`${SCREEN} .wo-head .qv-button`, '刷新');
    await service.line(/\[request\] POST \S*\/subs\/seen 200/, failedAt);
    writeFileSync(faultsFile, '');
  });

  it('switches to the same address on GMX without a return point', async () => {
    await goTo('#/smart');
    await openWallet(LOSING_DAYS);
    await click(`${SCREEN} .wo-platforms button`, 'GMX');
    await hashIs(`#/wallet/gmx/${LOSING_DAYS}`);
    await tab('交易表现');
    await element(`${SCREEN} .wo-panel`, '该平台暂不提供可核验的交易盈亏');
    await click(`${SCREEN} .wo-back`);
    await hashIs('#/smart');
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
        await run('import', ['-window', 'root', join(shots, `wallet-${name}-${theme}.png`)]);
      }
    }

    it('the three tabs and the alert sheet', { timeout: 90_000 }, async () => {
      await openWallet(CONCENTRATED);
      await tab('持仓');
      await element(`${SCREEN} .wo-position`);
      await shoot('positions');
      await goTo(feedWallet);
      await tab('动作');
      await element(`${SCREEN} .wo-panel-head h3`, '动作时间线');
      await shoot('actions');
      await openWallet(LOSING_DAYS);
      await tab('交易表现');
      await element(`${SCREEN} .wo-chart-canvas canvas`);
      await click(`${SCREEN} .wo-chart-head button`, '累计');
      await shoot('performance');
      await click(`${SCREEN} .wo-chart-head button`, '每日');
      await shoot('performance-daily');
      await openWallet(SPREAD);
      await click(`${SCREEN} .wo-link`, '动作提醒设置 ›');
      await sheetOpen();
      await shoot('alerts');
      await click('[role=dialog] .sm-close');
      await setTheme('system');
    });
  });

  it('refuses an answer for another window and shows nothing of it', { timeout: 60_000 }, async () => {
    await service.kill();
    await service.start(serviceArgs(['--test-wallet-window-days', '29.5']));
    await openWallet(OBSERVED_ONLY);
    // The service did answer, with a window of 29.5 days: refused by the screen, not by the network.
    await service.line(new RegExp(`GET \\S*/wallets/${OBSERVED_ONLY}\\S* 200`));
    await element(`${SCREEN} .wo-failure`, '地址暂时无法读取');
    const shown = await host.driver.executeScript(() => ({
      panels: document.querySelectorAll('.wo-screen .wo-panel').length,
      tags: document.querySelectorAll('.wo-screen .wo-tag').length,
    }));
    assert.deepEqual(shown, { panels: 0, tags: 0 });
  });
});
