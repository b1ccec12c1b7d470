// The coin chart in the real window against the demo service: BTCUSDT opens with candles, every
// interval loads, indicator panes come and go with their charts, and the chart keeps its view
// across a tab switch. Screenshots of light and dark with MA + VOL + MACD go to /tmp/qv-chart-*.png.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { openHost, run, waitFor } from './harness.mjs';
import { startService } from './demo-service.mjs';

const DEMO_EMAIL = 'demo@riduda.local';
const DEMO_PASSWORD = 'riduda-demo-2024';
const INTERVALS = ['15m', '1h', '4h', '1d', '1m', '3m', '5m', '30m', '2h', '6h', '8h', '12h', '3d', '1w'];
const MAIN = new Set(['15m', '1h', '4h', '1d']);

async function typeInto(driver, css, text) {
  const field = await driver.findElement(By.css(css));
  await field.clear();
  await field.sendKeys(text);
}

async function signIn(driver, service) {
  await waitFor(driver, () => !!document.querySelector('.login-captcha img')?.getAttribute('src'), {
    timeoutMs: 20000,
  });
  const [, answer] = service.lines
    .filter((text) => text.startsWith('[captcha]'))
    .at(-1)
    .match(/answer=(\d{4})/);
  await typeInto(driver, 'input[name=email]', DEMO_EMAIL);
  await typeInto(driver, 'input[name=password]', DEMO_PASSWORD);
  await typeInto(driver, 'input[name=captcha]', answer);
  const mailFrom = service.lines.length;
  await driver.findElement(By.css('.login-submit')).click();
  const line = await service.line(new RegExp(`to=${DEMO_EMAIL} purpose=login code=\\d{6}`), mailFrom);
  await waitFor(driver, () => !!document.querySelector('input[name=code]'));
  await typeInto(driver, 'input[name=code]', line.match(/code=(\d{6})/)[1]);
  await driver.findElement(By.css('.login-submit')).click();
  await waitFor(
    driver,
    () => !!document.querySelector('.desktop-chrome') && !document.getElementById('boot-shell'),
    {
      timeoutMs: 20000,
    },
  );
}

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

async function toggleIndicator(driver, name) {
  await click(driver, `.coin-chart-sheet [data-indicator="${name}"]`);
}

describe('coin chart', () => {
  let service;
  let host;
  before(async () => {
    service = await startService();
    host = await openHost({ env: { QV_SERVICE_ORIGIN: service.origin, QV_SERVICE_CERT: service.cert } });
    await signIn(host.driver, service);
  });
  after(async () => {
    await host?.close();
    await service?.close();
  });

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
    const newest = () =>
      driver.executeScript(`return document.querySelector('[data-readout-line]')?.textContent ?? ''`);
    const first = await newest();
    assert.notEqual(first, '');
    await waitFor(driver, (was) => document.querySelector('[data-readout-line]')?.textContent !== was, {
      args: [first],
      timeoutMs: 20000,
    });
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
    const main = await driver.findElement(By.css('.coin-chart-main'));
    await driver
      .actions()
      .move({ origin: main })
      .press()
      .move({ origin: main, x: 300, y: 0, duration: 300 })
      .release()
      .perform();
    await painted(driver);
    const view = () =>
      driver.executeScript(
        `return [...document.querySelectorAll('.coin-chart-tag')].map((tag) => tag.textContent).join('|')`,
      );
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
});
