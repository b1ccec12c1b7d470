// The symbol search and picker in the real window against the demo service: Ctrl+K and the header
// search drop, the carried coin icons, the picker's keys and its 80-row growth over the full
// catalogue, and the frame times of scrolling the whole list (printed, never asserted).
// Screenshots go to /tmp/qv-symbols-*.png.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { openHost, run, waitFor } from './harness.mjs';
import { startService } from './demo-service.mjs';
import { signIn, workspaceShown } from './sign-in-steps.mjs';

async function screenshot(name) {
  await run('import', ['-window', 'root', `/tmp/qv-symbols-${name}.png`]);
}

// The coin screen shows the symbol: the analysis tab with that symbol's chart tab selected.
const coinShown = (driver, symbol) =>
  waitFor(
    driver,
    (wanted) =>
      /^#\/(ai|coin\/)/.test(window.location.hash) &&
      document.querySelector('.symbol-tab[aria-selected="true"] .symbol-tab-name')?.textContent ===
        wanted.slice(0, -4) + 'USDT',
    { args: [symbol] },
  );

async function openSearch(driver) {
  await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
  await waitFor(
    driver,
    () =>
      document.activeElement?.closest?.('.chrome-search') !== null && !!document.querySelector('.sym-drop'),
  );
}

// How many rows the drop and the picker render, and which is lit.
const pickerState = (driver) =>
  driver.executeScript(`
    const rows = [...document.querySelectorAll('[data-test-picker] .sym-picker-row, .sym-picker-panel .sym-picker-row')];
    const active = rows.find((row) => row.classList.contains('is-active'));
    return { count: rows.length, active: active ? Number(active.dataset.index) : -1,
             activeSymbol: active?.dataset.symbol ?? null,
             foot: document.querySelector('.sym-picker-foot')?.textContent ?? '' };`);

describe('symbol search and picker', () => {
  let service;
  let host;
  let driver;
  let catalogue;
  before(async () => {
    service = await startService();
    host = await openHost({ env: { QV_SERVICE_ORIGIN: service.origin, QV_SERVICE_CERT: service.cert } });
    driver = host.driver;
    await signIn(driver, service);
    await workspaceShown(driver);
    catalogue = await driver.executeAsyncScript(`
      const done = arguments[0];
      window.__qvAutomation.symbols().then((symbols) => symbols.loadSymbols())
        .then((list) => done(list.map((item) => item.symbol)), (error) => done(String(error)));`);
    assert.ok(Array.isArray(catalogue) && catalogue.length > 160, `catalogue: ${catalogue}`);
  });
  after(async () => {
    await host?.close();
    await service?.close();
  });

  it(
    'Ctrl+K opens the search; "pepe" finds 1000PEPEUSDT with its icon; Enter opens the coin',
    { timeout: 60000 },
    async () => {
      await openSearch(driver);
      await driver.switchTo().activeElement().sendKeys('pepe');
      await waitFor(driver, () => !!document.querySelector('.sym-drop-row[data-symbol="1000PEPEUSDT"]'));
      const rows = await driver.executeScript(
        "return [...document.querySelectorAll('.sym-drop-row')].map((row) => row.dataset.symbol)",
      );
      assert.deepEqual(rows, ['1000PEPEUSDT']);
      // The carried icon of the multiplied contract loads (not the letters-only fallback).
      const icon = await waitFor(driver, () => {
        const image = document.querySelector('.sym-drop-row[data-symbol="1000PEPEUSDT"] .sym-coin-icon img');
        return image && image.complete && image.naturalWidth > 0
          ? { src: image.getAttribute('src'), width: image.naturalWidth }
          : null;
      });
      assert.deepEqual(icon, { src: '/icons/1000PEPE.png', width: 64 });
      await screenshot('pepe');
      await driver.switchTo().activeElement().sendKeys(Key.ENTER);
      await coinShown(driver, '1000PEPEUSDT');
      assert.equal(await driver.executeScript("return !!document.querySelector('.sym-drop')"), false);
    },
  );

  it('a click on a row opens that coin', { timeout: 60000 }, async () => {
    await openSearch(driver);
    await driver.switchTo().activeElement().sendKeys('eth');
    await waitFor(driver, () => !!document.querySelector('.sym-drop-row[data-symbol="ETHUSDT"]'));
    await driver.findElement(By.css('.sym-drop-row[data-symbol="ETHUSDT"] .sym-drop-name')).click();
    await coinShown(driver, 'ETHUSDT');
  });

  it('scrolls the full list smoothly (frame times printed)', { timeout: 240_000 }, async () => {
    // Each measurement runs a few hundred frames in the page; a busy machine makes frames long.
    await driver.manage().setTimeouts({ script: 60_000 });
    await openSearch(driver);
    await waitFor(driver, () => document.querySelectorAll('.sym-drop-row').length > 10);
    // The icons of the rows in view load from the carried set (the others load lazily).
    await waitFor(driver, () => {
      const list = document.querySelector('.sym-drop-list').getBoundingClientRect();
      const inView = [...document.querySelectorAll('.sym-drop-row .sym-coin-icon img')].filter((image) => {
        const box = image.getBoundingClientRect();
        return box.bottom > list.top && box.top < list.bottom;
      });
      return inView.length > 5 && inView.every((image) => image.complete && image.naturalWidth === 64);
    });
    await screenshot('drop');
    // The same page idling for as many frames: what this machine gives without any scrolling.
    const idle = await driver.executeAsyncScript(`
      const done = arguments[0];
      const frames = [];
      let last = performance.now();
      const step = () => {
        const now = performance.now();
        frames.push(now - last);
        last = now;
        if (frames.length > 120) {
          const sorted = frames.slice(1).sort((a, b) => a - b);
          done({ mean: sorted.reduce((a, b) => a + b, 0) / sorted.length,
                 p95: sorted[Math.floor(0.95 * sorted.length)] });
        } else requestAnimationFrame(step);
      };
      requestAnimationFrame(step);`);
    // A peer: a plain list of as many static rows, same size and pictures, no rendering code at all.
    const plain = await driver.executeAsyncScript(
      `
      const done = arguments[arguments.length - 1];
      const box = document.querySelector('.sym-drop-list').getBoundingClientRect();
      const list = document.createElement('div');
      list.style.cssText = 'position:fixed;overflow-y:auto;z-index:3000;background:#fff;left:' + box.left +
        'px;top:' + box.top + 'px;width:' + box.width + 'px;height:' + box.height + 'px';
      const names = arguments[0];
      list.innerHTML = names.map((symbol) => '<div style="display:flex;align-items:center;gap:10px;height:48px;' +
        'padding:0 14px"><img src="/icons/' + symbol.slice(0, -4) + '.png" width="28" height="28">' +
        '<b>' + symbol + '</b><span style="margin-left:auto">1.2345</span><span>+1.00%</span></div>').join('');
      document.body.append(list);
      const frames = [];
      let last = performance.now();
      const step = () => {
        const now = performance.now();
        frames.push(now - last);
        last = now;
        if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) {
          list.remove();
          const sorted = frames.slice(1).sort((a, b) => a - b);
          return done({ mean: sorted.reduce((a, b) => a + b, 0) / sorted.length,
                        p95: sorted[Math.floor(0.95 * sorted.length)] });
        }
        list.scrollTop += 36;
        requestAnimationFrame(step);
      };
      requestAnimationFrame(step);`,
      catalogue,
    );
    const result = await driver.executeAsyncScript(`
      const done = arguments[0];
      const list = document.querySelector('.sym-drop-list');
      const frames = [];
      const counts = [];
      let last = performance.now();
      const step = () => {
        const now = performance.now();
        frames.push(now - last);
        last = now;
        counts.push(list.querySelectorAll('.sym-drop-row').length);
        if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) return finish();
        list.scrollTop += 36; // about 2,200 px a second at 60 frames
        requestAnimationFrame(step);
      };
      const finish = () => {
        const sorted = frames.slice(1).sort((a, b) => a - b);
        const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
        done({ frames: sorted.length, mean: sorted.reduce((a, b) => a + b, 0) / sorted.length,
               p50: pick(0.5), p95: pick(0.95), max: sorted.at(-1), maxRows: Math.max(...counts),
               lastSymbol: [...list.querySelectorAll('.sym-drop-row')].at(-1)?.dataset.symbol });
      };
      requestAnimationFrame(step);`);
    console.log(
      `symbols/scroll: ${result.frames} frames, mean ${result.mean.toFixed(1)} ms, p50 ${result.p50.toFixed(1)} ms, ` +
        `p95 ${result.p95.toFixed(1)} ms, max ${result.max.toFixed(1)} ms, at most ${result.maxRows} rows rendered; ` +
        `idle page: mean ${idle.mean.toFixed(1)} ms, p95 ${idle.p95.toFixed(1)} ms; ` +
        `plain static list: mean ${plain.mean.toFixed(1)} ms, p95 ${plain.p95.toFixed(1)} ms`,
    );
    // The window keeps the rendered rows few, and reaches the end of the catalogue.
    assert.ok(result.maxRows < 60, `rows rendered: ${result.maxRows}`);
    assert.equal(result.lastSymbol, catalogue.at(-1));
    await screenshot('drop-end');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(driver, () => !document.querySelector('.sym-drop'));
  });

  it(
    'the picker moves with the keys, grows by 80 rows and picks with Enter',
    { timeout: 90000 },
    async () => {
      await driver.executeAsyncScript(`
      const done = arguments[0];
      window.__qvAutomation.symbols().then((symbols) => { window.__qvTestPicker = symbols.mountPicker('menu'); done(); });`);
      await driver.findElement(By.css('[data-test-picker] .sym-picker-trigger')).click();
      await waitFor(driver, () => document.querySelectorAll('.sym-picker-row').length === 80);
      let state = await pickerState(driver);
      assert.equal(state.foot.trim(), `${catalogue.length} 个系统币种`);
      await screenshot('picker');
      const input = await driver.findElement(By.css('.sym-picker-search input'));
      await input.sendKeys(Key.ARROW_UP); // clamped at the first row
      state = await pickerState(driver);
      assert.equal(state.active, 0);
      await input.sendKeys(...Array(85).fill(Key.ARROW_DOWN));
      state = await pickerState(driver);
      assert.deepEqual([state.count, state.active, state.activeSymbol], [160, 85, catalogue[85]]);

      // Scrolling near the end of the list renders the next 80.
      await driver.executeScript(
        "const list = document.querySelector('.sym-picker-list'); list.scrollTop = list.scrollHeight;",
      );
      await waitFor(driver, () => document.querySelectorAll('.sym-picker-row').length === 240);

      await input.sendKeys(Key.ENTER);
      await waitFor(driver, () => !document.querySelector('.sym-picker-panel'));
      const picked = await driver.executeScript('return window.__qvTestPicker.picked()');
      assert.deepEqual(picked, [catalogue[85]]);

      // Separators are ignored: "btc/usdt" finds BTCUSDT; Escape closes and refocuses the trigger.
      await driver.findElement(By.css('[data-test-picker] .sym-picker-trigger')).click();
      const search = await driver.findElement(By.css('.sym-picker-search input'));
      await search.sendKeys('btc/usdt');
      await waitFor(
        driver,
        () =>
          [...document.querySelectorAll('.sym-picker-row')].map((row) => row.dataset.symbol).join() ===
          'BTCUSDT',
      );
      await search.sendKeys(Key.ESCAPE);
      await waitFor(
        driver,
        () =>
          !document.querySelector('.sym-picker-panel') &&
          document.activeElement?.classList.contains('sym-picker-trigger'),
      );
      await driver.executeScript('window.__qvTestPicker.remove()');
    },
  );
});
