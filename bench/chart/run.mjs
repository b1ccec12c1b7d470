// The coin chart in the real window against the demo service:
// - the time from the route change to the first candles drawn, from the candle list in memory (a
//   coin opened before) and from the network (a coin never opened in this profile);
// - the cost of live ticks at 10/s on 6,000 bars with MA and three indicator panes (VOL, MACD, RSI),
//   against a bare Lightweight Charts chart (the app's own build) drawing the same bars with the same
//   series at the same sizes and taking the same ticks. The ticks are the demo service's live candles
//   (sent every 100 ms here), so ours take the path live candles take in use: ticks stream, candle
//   source, indicator update, animated last bar, overlay. Rounds alternate ours and the bare chart.
//   The figure is the mean frame time (interval between frames) of ours ÷ the bare chart's; the
//   detail lines add the frames over 16.7 ms, the work per frame and the host's CPU per tick.
// QV_BENCH_CHART_MS sets a round's length (20 s), QV_BENCH_CHART_ROUNDS their count (3);
// QV_BENCH_CHART_PROFILE=1 adds a profile of one round of each (where the time of a frame goes).
import { readdirSync, readFileSync } from 'node:fs';
import { availableParallelism, loadavg } from 'node:os';
import { By } from 'selenium-webdriver';
import { openHost, run, waitFor } from '../../tests/e2e/harness.mjs';
import { startService } from '../../tests/e2e/demo-service.mjs';
import { signIn, workspaceShown } from '../../tests/e2e/sign-in-steps.mjs';
import {
  chartLayout,
  firstDraw,
  mountBare,
  sampleFrames,
  startProfile,
  stopProfile,
  unmountBare,
  watchTicks,
} from './page.mjs';

const SYMBOL = 'BTCUSDT';
const INTERVAL = '15m';
const KEY = `${SYMBOL}:${INTERVAL}`;
const BARS = 6000;
const TICK_MS = 100;
const PANES = ['VOL', 'MACD', 'RSI'];
// Never opened before the first round; opened again for the memory rounds.
const FIRST_DRAW_SYMBOLS = ['LINKUSDT', 'AVAXUSDT', 'DOTUSDT', 'LTCUSDT', 'ATOMUSDT'];
const SAMPLE_MS = Number(process.env.QV_BENCH_CHART_MS ?? 20_000);
const SETTLE_MS = 3_000;
const ROUNDS = Number(process.env.QV_BENCH_CHART_ROUNDS ?? 3);
// A frame longer than this missed the 60 Hz budget.
const FRAME_BUDGET_MS = 16.7;
const CLOCK_TICKS = 100;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const mean = (values) => values.reduce((sum, value) => sum + value, 0) / Math.max(1, values.length);
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? 0;
};

// Runs a page function (see page.mjs) with its arguments; answers its value.
async function inPage(driver, fn, ...args) {
  const result = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     Promise.resolve()
       .then(() => (${fn})(...args))
       .then((value) => done({ value: value === undefined ? null : value }),
             (error) => done({ error: String((error && error.message) || error) }));`,
    ...args,
  );
  if (result.error) throw new Error(result.error);
  return result.value;
}

const hook = (driver, name, ...args) =>
  inPage(
    driver,
    `async (name, ...args) => (await window.__qvAutomation.chart())[name](...args)`,
    name,
    ...args,
  );

// CPU seconds used so far by the host's processes (the window, its web and network processes),
// found below this process; the demo service is not counted.
function hostCpuSeconds() {
  const parents = new Map();
  const stats = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const text = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = text.lastIndexOf(')');
      const name = text.slice(text.indexOf('(') + 1, close);
      const fields = text.slice(close + 2).split(' ');
      parents.set(Number(entry), Number(fields[1]));
      stats.set(Number(entry), { name, cpu: (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS });
    } catch {
      /* gone meanwhile */
    }
  }
  const below = (pid) => {
    for (let at = parents.get(pid); at !== undefined && at > 1; at = parents.get(at))
      if (at === process.pid) return true;
    return false;
  };
  let web = 0;
  let all = 0;
  for (const [pid, { name, cpu }] of stats) {
    if (!below(pid) || !/^(ri-duda|WebKit(Web|Network)Proc)/.test(name)) continue;
    all += cpu;
    if (name.startsWith('WebKitWebProc')) web += cpu;
  }
  return { web, all };
}

const screenHidden = (driver) =>
  waitFor(driver, () => document.querySelector('[data-screen="ai"]')?.hidden === true, { timeoutMs: 20000 });

async function shows(driver, key) {
  await waitFor(driver, (want) => document.querySelector('[data-coin-chart]')?.dataset.shownKey === want, {
    args: [key],
    timeoutMs: 30000,
  });
}

async function goHome(driver) {
  await driver.executeScript('location.hash = "#/home"');
  await screenHidden(driver);
}

const statusText = (driver) =>
  driver.executeScript(`return document.querySelector('[data-chart-status-text]')?.textContent ?? ''`);

// Scrolls the chart back (a horizontal wheel turn on the main pane, as a touchpad swipe) until it
// holds 6,000 bars, then returns to the newest bar.
async function loadHistory(driver) {
  const bars = () =>
    driver.executeScript(`return Number(document.querySelector('[data-coin-chart]').dataset.bars)`);
  for (let pull = 0; pull < 100 && (await bars()) < BARS; pull += 1) {
    await driver.executeScript(
      `const pane = document.querySelector('.coin-chart-main canvas:last-of-type');
       for (let i = 0; i < 10; i += 1)
         pane.dispatchEvent(new WheelEvent('wheel', { deltaX: -300, bubbles: true, cancelable: true }));`,
    );
    await waitFor(
      driver,
      () => document.querySelector('[data-chart-status-text]')?.textContent !== '正在加载历史 K 线…',
      { timeoutMs: 20000 },
    );
    if ((await statusText(driver)) === '历史暂未更新 · 重试') throw new Error('an older page failed');
  }
  const count = await bars();
  if (count !== BARS) throw new Error(`the chart holds ${count} bars, not ${BARS}`);
  await driver.findElement(By.xpath(`//div[@class='coin-chart-bottom']/button[1]`)).click();
}

async function choosePanes(driver) {
  await driver.findElement(By.css('.coin-chart-fx')).click();
  for (const name of PANES.slice(1))
    await driver.findElement(By.css(`.coin-chart-sheet [data-indicator="${name}"]`)).click();
  await driver.findElement(By.css('.coin-chart-sheet-close')).click();
  const panes = await driver.executeScript(
    `return [...document.querySelectorAll('.coin-chart-pane')].map((pane) => pane.dataset.pane)`,
  );
  if (panes.join() !== PANES.join()) throw new Error(`panes ${panes.join()}`);
}

// Our chart ready for a round: shown, 6,000 bars, the newest bar in view, indicators drawn.
async function oursReady(driver) {
  await driver.executeScript(`location.hash = "#/coin/${SYMBOL}"`);
  await shows(driver, KEY);
  await waitFor(
    driver,
    (bars) => {
      const chart = document.querySelector('[data-coin-chart]');
      return (
        Number(chart.dataset.bars) === bars &&
        !!chart.querySelector('[data-price-marker]') &&
        !chart.querySelector('[data-chart-status]') &&
        chart.querySelector('[data-chart-status-text]')?.textContent !== '指标更新中'
      );
    },
    { args: [BARS], timeoutMs: 30000 },
  );
}

// Where the time of a round goes (opt-in, QV_BENCH_CHART_PROFILE=1): per second, milliseconds and
// calls of each wrapped part.
async function profileRound(driver, name) {
  await inPage(driver, sampleFrames, SETTLE_MS);
  await inPage(driver, startProfile);
  await inPage(driver, sampleFrames, SAMPLE_MS);
  const { totals, seconds } = await inPage(driver, stopProfile);
  console.log(`  profile of ${name} (ms per second, calls per second):`);
  for (const [part, { ms, calls }] of Object.entries(totals).sort((a, b) => b[1].ms - a[1].ms)) {
    const time = part.startsWith('canvas calls') ? '' : `${(ms / seconds).toFixed(1)} ms/s, `;
    console.log(`    ${part}: ${time}${(calls / seconds).toFixed(1)} calls/s`);
  }
}

// What each side shows, to look at: /tmp/qv-bench-chart-<name>.png.
async function screenshot(name) {
  await run('import', ['-window', 'root', `/tmp/qv-bench-chart-${name}.png`]);
}

async function measureRound(driver) {
  await inPage(driver, sampleFrames, SETTLE_MS);
  const before = hostCpuSeconds();
  const frames = await inPage(driver, sampleFrames, SAMPLE_MS);
  const after = hostCpuSeconds();
  return { ...frames, web: after.web - before.web, all: after.all - before.all };
}

function summary(rounds) {
  const intervals = rounds.flatMap((round) => round.intervals);
  const work = rounds.flatMap((round) => round.work);
  const seconds = rounds.reduce((sum, round) => sum + round.seconds, 0);
  const over = intervals.filter((value) => value > FRAME_BUDGET_MS).length;
  return {
    frames: intervals.length,
    over,
    share: over / Math.max(1, intervals.length),
    mean: mean(intervals),
    p95: percentile(intervals, 95),
    workMean: mean(work),
    workP95: percentile(work, 95),
    tickRate: rounds.reduce((sum, round) => sum + round.ticks, 0) / seconds,
    webCpu: rounds.reduce((sum, round) => sum + round.web, 0) / seconds,
    allCpu: rounds.reduce((sum, round) => sum + round.all, 0) / seconds,
  };
}

const describe = (name, s) =>
  `  ${name}: ${s.frames} frames, ${s.over} over ${FRAME_BUDGET_MS} ms (${(100 * s.share).toFixed(1)} %), ` +
  `frame interval mean ${s.mean.toFixed(2)} ms p95 ${s.p95.toFixed(2)} ms, ` +
  `frame work mean ${s.workMean.toFixed(2)} ms p95 ${s.workP95.toFixed(2)} ms, ` +
  `CPU ${(100 * s.allCpu).toFixed(0)} % (web process ${(100 * s.webCpu).toFixed(0)} %), ` +
  `${((1000 * s.allCpu) / s.tickRate).toFixed(1)} ms CPU per tick at ${s.tickRate.toFixed(1)} ticks/s`;

const service = await startService(['--tick-interval-ms', String(TICK_MS)]);
let host;
try {
  host = await openHost({ env: { QV_SERVICE_ORIGIN: service.origin, QV_SERVICE_CERT: service.cert } });
  const { driver } = host;
  await signIn(driver, service);
  await workspaceShown(driver);
  // The pointer resting on the chart would hold its crosshair and read-out.
  await run('xdotool', ['mousemove', '0', '0']);
  await waitFor(driver, () => typeof window.__qvAutomation?.chart === 'function', { timeoutMs: 20000 });
  await driver.manage().setTimeouts({ script: 600_000 });

  // The coin screen's chunk and the chart's construction come once per session: not measured.
  await driver.executeScript(`location.hash = "#/coin/${SYMBOL}"`);
  await shows(driver, KEY);
  await goHome(driver);

  const network = [];
  for (const symbol of FIRST_DRAW_SYMBOLS) {
    const state = await hook(driver, 'snapshotState', symbol, INTERVAL);
    if (state.memory || state.stored) throw new Error(`${symbol} ${INTERVAL} was opened before`);
    network.push(await inPage(driver, firstDraw, `#/coin/${symbol}`, `${symbol}:${INTERVAL}`, 30000));
    await goHome(driver);
  }
  const cache = [];
  for (const symbol of FIRST_DRAW_SYMBOLS) {
    const state = await hook(driver, 'snapshotState', symbol, INTERVAL);
    if (!state.memory) throw new Error(`${symbol} ${INTERVAL} is not in memory`);
    cache.push(await inPage(driver, firstDraw, `#/coin/${symbol}`, `${symbol}:${INTERVAL}`, 30000));
    await goHome(driver);
  }
  const rounded = (values) => values.map((value) => value.toFixed(0)).join(', ');
  console.log(`bench chart/first-draw-cache: ${median(cache).toFixed(1)} ms`);
  console.log(`  route change to the first frame with candles, list in memory; runs ${rounded(cache)} ms`);
  console.log(`bench chart/first-draw-network: ${median(network).toFixed(1)} ms`);
  console.log(`  route change to the first frame with candles, never opened; runs ${rounded(network)} ms`);

  await driver.executeScript(`location.hash = "#/coin/${SYMBOL}"`);
  await shows(driver, KEY);
  await choosePanes(driver);
  await loadHistory(driver);
  await oursReady(driver);
  const layout = await driver.executeScript(`return (${chartLayout})()`);
  await inPage(driver, watchTicks, SYMBOL, INTERVAL);
  const bareRows = await hook(driver, 'historyRows', SYMBOL, INTERVAL, BARS);
  if (bareRows.length !== BARS) throw new Error(`${bareRows.length} bars for the bare chart`);

  const ours = [];
  const bare = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    await oursReady(driver);
    if (round === 0) await screenshot('ours');
    ours.push(await measureRound(driver));
    await goHome(driver);
    const range = await hook(driver, 'defaultRange', BARS, layout.main.width, layout.label, true);
    await inPage(driver, mountBare, layout, bareRows, range);
    try {
      if (round === 0) await screenshot('bare');
      bare.push(await measureRound(driver));
    } finally {
      await inPage(driver, unmountBare);
    }
  }
  if (process.env.QV_BENCH_CHART_PROFILE) {
    await oursReady(driver);
    await profileRound(driver, 'ours');
    await goHome(driver);
    const range = await hook(driver, 'defaultRange', BARS, layout.main.width, layout.label, true);
    await inPage(driver, mountBare, layout, bareRows, range);
    try {
      await profileRound(driver, 'bare');
    } finally {
      await inPage(driver, unmountBare);
    }
  }
  const o = summary(ours);
  const b = summary(bare);
  console.log(`bench chart/tick-frame-time: ratio ${(o.mean / b.mean).toFixed(2)} target <= 1.3`);
  console.log(
    `  mean frame time, ours ÷ bare Lightweight Charts: ${BARS} bars, MA + ${PANES.join(' + ')}, ` +
      `live candles every ${TICK_MS} ms; ${ROUNDS} rounds of ${SAMPLE_MS / 1000} s each, ` +
      `load average ${loadavg()[0].toFixed(2)} on ${availableParallelism()} cores`,
  );
  console.log(describe('ours', o));
  console.log(describe('bare', b));
} catch (error) {
  console.log(`bench chart: failed to run: ${error.message}`);
} finally {
  await host?.close();
  await service.close();
}
