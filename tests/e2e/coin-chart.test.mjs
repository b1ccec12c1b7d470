// The coin chart in the real window against the demo service: home warms the coin's candles, BTCUSDT
// opens with candles, its header figures and favourite star, every interval loads, indicator panes
// come and go with their charts, the price marker stays inside the pane, the chart keeps its view
// across a tab switch and a reload, and scrolling back fetches history up to 6,000 bars. Screenshots
// of light and dark with MA + VOL + MACD go to /tmp/qv-chart-*.png.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { openHost, run, waitFor } from './harness.mjs';
import { startService } from './demo-service.mjs';
import { signIn, workspaceShown } from './sign-in-steps.mjs';

const INTERVALS = ['15m', '1h', '4h', '1d', '1m', '3m', '5m', '30m', '2h', '6h', '8h', '12h', '3d', '1w'];
const MAIN = new Set(['15m', '1h', '4h', '1d']);

const painted = (driver) =>
  driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));',
  );

async function screenshot(name) {
  await run('import', ['-window', 'root', `/tmp/qv-chart-${name}.png`]);
}

const chartState = (driver) =>
  driver.executeScript(`
    const chart = document.querySelector('[data-coin-chart]');
    return chart && {
      key: chart.dataset.shownKey,
      bars: Number(chart.dataset.bars),
      panes: [...chart.querySelectorAll('.coin-chart-pane')].map((pane) => pane.dataset.pane),
      canvases: chart.querySelectorAll('canvas').length,
      marker: !!chart.querySelector('[data-price-marker]'),
      ticks: chart.querySelectorAll('.coin-chart-tick').length,
      status: chart.querySelector('[data-chart-status]')?.textContent ?? null,
    };`);

async function shows(driver, key) {
  try {
    await waitFor(driver, (want) => document.querySelector('[data-coin-chart]')?.dataset.shownKey === want, {
      args: [key],
      timeoutMs: 20000,
    });
  } catch (error) {
    throw new Error(`${error.message}\nchart: ${JSON.stringify(await chartState(driver))}`);
  }
}

async function click(driver, css) {
  await driver.findElement(By.css(css)).click();
}

// The visible range's highest and lowest bar labels: they change whenever the view moves.
const viewTags = (driver) =>
  driver.executeScript(
    `return [...document.querySelectorAll('.coin-chart-tag')].map((tag) => tag.textContent).join('|')`,
  );

// A horizontal wheel turn over the main pane moves the chart back in time (as a touchpad swipe
// does). WebDriver pointer drags do not reach the chart's canvas in this web view, so the wheel is
// dispatched on the pane itself.
async function scrollBack(driver, turns) {
  await driver.executeScript(
    `const pane = document.querySelector('.coin-chart-main canvas:last-of-type');
     for (let i = 0; i < arguments[0]; i += 1)
       pane.dispatchEvent(new WheelEvent('wheel', { deltaX: -300, bubbles: true, cancelable: true }));`,
    turns,
  );
  await painted(driver);
}

async function toggleIndicator(driver, name) {
  await click(driver, `.coin-chart-sheet [data-indicator="${name}"]`);
}

describe('coin chart', () => {
  let service;
  let host;
  let signInAt;
  before(async () => {
    service = await startService();
    signInAt = Date.now();
    host = await openHost({ env: { QV_SERVICE_ORIGIN: service.origin, QV_SERVICE_CERT: service.cert } });
    await signIn(host.driver, service);
    await workspaceShown(host.driver);
  });
  after(async () => {
    await host?.close();
    await service?.close();
  });

  it(
    'warms the candles of the interval the coin screen opens on while home rests',
    { timeout: 60_000 },
    async () => {
      const { driver } = host;
      const stored = (key) =>
        driver.executeAsyncScript(
          `const [key, done] = arguments;
         window.__qvAutomation.candles()
           .then((hooks) => hooks.readPersistedSnapshot(key))
           .then((snapshot) => done(snapshot ? snapshot.at : null), () => done(null));`,
          key,
        );
      assert.equal(await driver.executeScript('return location.hash'), '#/home');
      const deadline = Date.now() + 40_000;
      let at = null;
      while (Date.now() < deadline && !(at >= signInAt)) {
        at = await stored('BTCUSDT:15m');
        if (!(at >= signInAt)) await painted(driver);
      }
      assert.ok(at >= signInAt, `no fresh BTCUSDT:15m snapshot (${at})`);
      // Only that interval: the loader's list of main intervals is not added on home.
      const other = await stored('BTCUSDT:1h');
      assert.ok(other === null || other < signInAt, 'home also fetched 1h');
    },
  );

  it('opens BTCUSDT with candles, its own axis and the price marker', { timeout: 60_000 }, async () => {
    const { driver } = host;
    await driver.executeScript('location.hash = "#/coin/BTCUSDT"');
    await shows(driver, 'BTCUSDT:15m');
    await waitFor(driver, () => !!document.querySelector('[data-coin-chart] [data-price-marker]'), {
      timeoutMs: 10000,
    });
    const state = await chartState(driver);
    assert.ok(state.bars > 100, `bars ${state.bars}`);
    assert.deepEqual(state.panes, ['VOL']);
    assert.ok(state.ticks >= 2, `ticks ${state.ticks}`);
    assert.equal(state.status, null);
  });

  it('moves the newest bar with live data', { timeout: 60_000 }, async () => {
    const { driver } = host;
    // The read-out follows the hovered bar while the pointer rests on the chart (the X pointer
    // starts in the middle of the screen); it shows the newest bar once the pointer is away.
    await run('xdotool', ['mousemove', '0', '0']);
    const newest = () =>
      driver.executeScript(`return document.querySelector('[data-readout-line]')?.textContent ?? ''`);
    const first = await newest();
    assert.notEqual(first, '');
    await waitFor(driver, (was) => document.querySelector('[data-readout-line]')?.textContent !== was, {
      args: [first],
      timeoutMs: 20000,
    });
  });

  it(
    'shows the coin-detail figures and tells the shell each quote it shows',
    { timeout: 60_000 },
    async () => {
      const { driver } = host;
      await driver.executeScript(`
      window.__desktopQuotes = [];
      document.addEventListener('desktop-quote', (event) => window.__desktopQuotes.push(event.detail));`);
      // The turnover comes from the ticker, the two funds figures wait for the funds record.
      await waitFor(
        driver,
        () =>
          /^币安永续 · \d\d:\d\d$/.test(
            document.querySelector('[data-figure="volume"] .coin-screen-figure-detail')?.textContent ?? '',
          ),
        { timeoutMs: 15000 },
      );
      const figures = await driver.executeScript(
        `return [...document.querySelectorAll('[data-figure]')].map((figure) =>
         [...figure.children].map((part) => part.textContent))`,
      );
      assert.deepEqual(
        figures.map(([label]) => label),
        ['24h 成交额', '合约持仓量', '资金费率'],
      );
      assert.match(figures[0][1], /^\d[\d.,]*( 亿| 万)? USDT$/);
      assert.deepEqual(
        figures.slice(1).map(([, , detail]) => detail),
        ['更新延迟', '更新延迟'],
      );
      // Live prices move the shown quote: each change reaches the shell once, with the shown price.
      await waitFor(
        driver,
        () => new Set(window.__desktopQuotes.map((quote) => quote.value?.price)).size >= 2,
        { timeoutMs: 20000 },
      );
      const { quotes, shown } = await driver.executeScript(`return {
      quotes: window.__desktopQuotes,
      shown: document.querySelector('[data-quote-price]').textContent,
    }`);
      assert.ok(quotes.every((quote) => quote.symbol === 'BTCUSDT'));
      for (let i = 1; i < quotes.length; i += 1)
        assert.notDeepEqual(quotes[i], quotes[i - 1], 'the same quote was told twice');
      const last = quotes[quotes.length - 1].value.price;
      // The header rounds to the symbol's precision.
      const decimals = shown.split('.')[1]?.length ?? 0;
      const gap = Math.abs(Number(shown.replace(/,/g, '')) - last);
      assert.ok(gap <= 0.5 * 10 ** -decimals + 1e-9, `shown ${shown}, told ${last}`);
    },
  );

  it('keeps the favourite star through the service across reloads', { timeout: 120_000 }, async () => {
    const { driver } = host;
    const star = () =>
      driver.executeScript(`const star = document.querySelector('[data-favourite-star]');
        return star && { on: star.getAttribute('aria-pressed'), busy: star.getAttribute('aria-busy'),
          disabled: star.disabled };`);
    const settledStar = async () => {
      await waitFor(
        driver,
        () => {
          const button = document.querySelector('[data-favourite-star]');
          return !!button && !button.disabled && button.getAttribute('aria-busy') === 'false';
        },
        { timeoutMs: 20000 },
      );
      return (await star()).on;
    };
    const reload = async () => {
      await driver.executeScript('window.__samePage = true;');
      await driver.executeScript('window.dispatchEvent(new CustomEvent("qv:recover-page"))');
      await waitFor(
        driver,
        () => window.__samePage === undefined && !!document.querySelector('[data-coin-chart]'),
        {
          timeoutMs: 30000,
        },
      );
    };
    const before = await settledStar();
    for (const want of before === 'true' ? ['false', 'true'] : ['true', 'false']) {
      await click(driver, '[data-favourite-star]');
      // Shown at once, before the service answers.
      assert.equal((await star()).on, want);
      assert.equal(await settledStar(), want);
      await reload();
      assert.equal(await settledStar(), want, `after a reload the star is not ${want}`);
    }
  });

  it('loads every interval', { timeout: 180_000 }, async () => {
    const { driver } = host;
    for (const interval of INTERVALS) {
      if (MAIN.has(interval)) {
        await click(driver, `.coin-chart-intervals > [data-interval="${interval}"]`);
      } else {
        await click(driver, '[data-interval-more]');
        await click(driver, `.coin-chart-popover [data-interval="${interval}"]`);
      }
      await shows(driver, `BTCUSDT:${interval}`);
      const state = await chartState(driver);
      assert.ok(state.bars > 0, `${interval}: no bars`);
    }
    // An extra interval names itself on the trigger; a main one brings "更多" back.
    assert.equal(await driver.findElement(By.css('[data-interval-more]')).getText(), '1W');
    await click(driver, '.coin-chart-intervals > [data-interval="15m"]');
    await shows(driver, 'BTCUSDT:15m');
    assert.equal(await driver.findElement(By.css('[data-interval-more]')).getText(), '更多');
  });

  it('adds and removes panes, refusing a fourth', { timeout: 60_000 }, async () => {
    const { driver } = host;
    await click(driver, '.coin-chart-fx');
    await toggleIndicator(driver, 'MACD');
    await toggleIndicator(driver, 'RSI');
    assert.deepEqual((await chartState(driver)).panes, ['VOL', 'MACD', 'RSI']);
    await toggleIndicator(driver, 'KDJ');
    assert.deepEqual((await chartState(driver)).panes, ['VOL', 'MACD', 'RSI']);
    const before = await chartState(driver);
    await toggleIndicator(driver, 'RSI');
    const after = await chartState(driver);
    assert.deepEqual(after.panes, ['VOL', 'MACD']);
    assert.ok(after.canvases < before.canvases, 'the closed pane keeps its canvases');
    await click(driver, '.coin-chart-sheet-close');
  });

  it('looks right in light and dark with MA + VOL + MACD', { timeout: 60_000 }, async () => {
    const { driver } = host;
    await painted(driver);
    await screenshot('light');
    await driver.executeScript(`
      localStorage.setItem('qv-interface-theme', 'dark');
      document.documentElement.dataset.theme = 'dark';
      window.dispatchEvent(new StorageEvent('storage', { key: 'qv-interface-theme', newValue: 'dark' }));`);
    await painted(driver);
    await screenshot('dark');
    const state = await chartState(driver);
    assert.deepEqual(state.panes, ['VOL', 'MACD']);
    // The price label sits wholly inside the main pane, at least 2 px from each side; the drawing
    // slot covers the pane once data is shown.
    const boxes = await driver.executeScript(`
      const box = (css) => { const b = document.querySelector(css)?.getBoundingClientRect();
        return b && { left: b.left, right: b.right, top: b.top, bottom: b.bottom, height: b.height }; };
      return { marker: box('[data-price-marker]'), pane: box('.coin-chart-main'), slot: box('[data-drawing-slot]') };`);
    assert.ok(boxes.marker.left >= boxes.pane.left + 2 - 0.5, JSON.stringify(boxes));
    assert.ok(boxes.marker.right <= boxes.pane.right - 2 + 0.5, JSON.stringify(boxes));
    assert.ok(Math.abs(boxes.slot.height - boxes.pane.height) < 1, JSON.stringify(boxes));
    // The newest bar is in view (its price marker shows) and every pane fits in the window.
    assert.equal(state.marker, true);
    const fits = await driver.executeScript(
      `return [...document.querySelectorAll('.coin-chart-pane')].every((pane) => {
         const box = pane.getBoundingClientRect();
         return box.height >= 32 && box.bottom <= window.innerHeight;
       })`,
    );
    assert.equal(fits, true);
  });

  it('keeps the view across a tab switch', { timeout: 60_000 }, async () => {
    const { driver } = host;
    // Scroll back in history so that the view is not the default one.
    await scrollBack(driver, 1);
    const view = () => viewTags(driver);
    const before = await view();
    assert.notEqual(before, '');
    await driver.executeScript('location.hash = "#/home"');
    await waitFor(driver, () => document.querySelector('[data-screen="ai"]')?.hidden === true);
    await driver.executeScript('location.hash = "#/coin/BTCUSDT"');
    await shows(driver, 'BTCUSDT:15m');
    await painted(driver);
    assert.equal(await view(), before);
    assert.deepEqual((await chartState(driver)).panes, ['VOL', 'MACD']);
  });
  it('keeps its interval, indicators and view across a reload', { timeout: 90_000 }, async () => {
    const { driver } = host;
    await click(driver, '.coin-chart-intervals > [data-interval="4h"]');
    await shows(driver, 'BTCUSDT:4h');
    await painted(driver);
    const latest = await viewTags(driver);
    // Off the newest bar, so that a live candle cannot change what is in view, and off the view a
    // fresh start would show anyway.
    await scrollBack(driver, 1);
    const before = { tags: await viewTags(driver), panes: (await chartState(driver)).panes };
    assert.notEqual(before.tags, '');
    assert.notEqual(before.tags, latest, 'the view did not move');
    assert.deepEqual(before.panes, ['VOL', 'MACD']);
    await driver.executeScript('window.__samePage = true;');
    // The page's own reload path: the shell captures the view, writes its record and reloads.
    await driver.executeScript('window.dispatchEvent(new CustomEvent("qv:recover-page"))');
    await waitFor(
      driver,
      () => window.__samePage === undefined && !!document.querySelector('[data-coin-chart]'),
      { timeoutMs: 30000 },
    );
    await shows(driver, 'BTCUSDT:4h');
    assert.equal(await driver.executeScript('return location.hash'), '#/coin/BTCUSDT');
    try {
      await waitFor(
        driver,
        (want) =>
          document.querySelectorAll('.coin-chart-tag').length > 0 &&
          [...document.querySelectorAll('.coin-chart-tag')].map((tag) => tag.textContent).join('|') === want,
        {
          args: [before.tags],
          timeoutMs: 15000,
        },
      );
    } catch (error) {
      throw new Error(`${error.message}\nbefore: ${before.tags} after: ${await viewTags(driver)}`);
    }
    assert.deepEqual((await chartState(driver)).panes, before.panes);
    // The record is read once: it is gone from the session.
    assert.equal(await driver.executeScript('return sessionStorage.getItem("qv-view-reload-v1")'), null);
  });

  it('scrolls back until the 6,000-bar limit', { timeout: 240_000 }, async () => {
    const { driver } = host;
    await driver.executeScript('location.hash = "#/coin/BTCUSDT"');
    await waitFor(driver, () => !!document.querySelector('[data-coin-chart]')?.dataset.shownKey);
    await click(driver, '.coin-chart-intervals > [data-interval="1d"]');
    await shows(driver, 'BTCUSDT:1d');
    const first = (await chartState(driver)).bars;
    const atEnd = () =>
      driver.executeScript(
        `return document.querySelector('[data-chart-status-text]')?.textContent === '已到当前历史边界'`,
      );
    let bars = first;
    for (let pull = 0; pull < 200 && !(await atEnd()); pull += 1) {
      await scrollBack(driver, 10);
      // An older page may be on its way: the next pull waits until it has landed.
      await waitFor(
        driver,
        () => document.querySelector('[data-chart-status-text]')?.textContent !== '正在加载历史 K 线…',
        { timeoutMs: 20000 },
      );
      const state = await chartState(driver);
      assert.equal(state.key, 'BTCUSDT:1d');
      assert.ok(state.bars >= bars, `bars fell from ${bars} to ${state.bars}`);
      assert.equal(state.status, null, 'the chart shows a failure');
      const text = await driver.executeScript(
        `return document.querySelector('[data-chart-status-text]')?.textContent ?? ''`,
      );
      assert.notEqual(text, '历史暂未更新 · 重试', `an older page failed at ${state.bars} bars`);
      bars = state.bars;
    }
    // Daily history reaches far past 6,000 days, so the limit ends the scrolling, not the data.
    assert.ok(first < 6000, `${first} bars at the start`);
    assert.equal(bars, 6000);
    // The status settles on the history end once the indicators have caught up.
    await waitFor(
      driver,
      () => document.querySelector('[data-chart-status-text]')?.textContent === '已到当前历史边界',
    );
    // A list this long is computed in the background worker, started from the app's own scheme.
    assert.equal(
      await driver.executeScript(
        `return document.querySelector('.coin-chart-area')?.dataset.indicatorsComputed`,
      ),
      'worker',
    );
  });
});
