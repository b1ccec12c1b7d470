// The indicator engine against npm indicator libraries, in this process and run: the full set (MA,
// EMA, BOLL, VOL, RSI, MACD, KDJ, WR, CCI, ATR, OBV, MFI, ROC with default periods) over 10,000
// market-like bars, and the cost of recomputing a changed newest bar against a full pass. The peer of
// the first figure is the fastest library measured. Every computation starts from candle rows.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { build } from 'vite';
import { IndicatorsSync } from '@ixjb94/indicators';
import ti from 'technicalindicators';

const BARS = 10_000;
const root = resolve(import.meta.dirname, '../..');

// The engine as the interface bundles it (TypeScript compiled, nothing else changed).
async function loadEngine() {
  const outDir = mkdtempSync(join(tmpdir(), 'qv-bench-indicators-'));
  try {
    await build({
      configFile: false,
      logLevel: 'silent',
      root,
      build: {
        outDir,
        emptyOutDir: true,
        minify: false,
        target: 'es2022',
        lib: {
          entry: {
            engine: join(root, 'src/market/indicators/indicatorEngine.ts'),
            params: join(root, 'src/market/indicators/indicatorParams.ts'),
          },
          formats: ['es'],
        },
      },
    });
    const engine = await import(pathToFileURL(join(outDir, 'engine.js')).href);
    const params = await import(pathToFileURL(join(outDir, 'params.js')).href);
    return { IndicatorEngine: engine.IndicatorEngine, defaults: params.defaultIndicatorParams() };
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}

// A seeded random walk at a 0.1 tick, with flat bars and bursts of volume.
function marketCandles(count, seed) {
  let state = seed >>> 0;
  const random = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), state | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const tick = (value) => Math.round(value * 10) / 10;
  let close = 30_000;
  return Array.from({ length: count }, (_, index) => {
    const open = close;
    close = tick(Math.max(1, open * (1 + (random() - 0.5) * 0.01)));
    const high = tick(Math.max(open, close) + random() * open * 0.002);
    const low = tick(Math.min(open, close) - random() * open * 0.002);
    const volume = tick(random() * 300 * (random() < 0.05 ? 20 : 1));
    return { time: 1_700_000_000 + index * 900, open, high, low, close, volume };
  });
}

function columns(rows) {
  return {
    close: rows.map((row) => row.close),
    high: rows.map((row) => row.high),
    low: rows.map((row) => row.low),
    volume: rows.map((row) => row.volume),
  };
}

const { IndicatorEngine, defaults: P } = await loadEngine();
const ALL_PANES = ['VOL', 'RSI', 'MACD', 'KDJ', 'WR', 'CCI', 'ATR', 'OBV', 'MFI', 'ROC'];

// The main overlays are exclusive, so the set takes three engines: one with every pane.
function ours(rows) {
  return [
    new IndicatorEngine(P, 'MA', ALL_PANES).reset(rows),
    new IndicatorEngine(P, 'EMA', []).reset(rows),
    new IndicatorEngine(P, 'BOLL', []).reset(rows),
  ];
}

const fast = new IndicatorsSync();
function ixjb94(rows) {
  const { close, high, low, volume } = columns(rows);
  return [
    ...P.MA.map((period) => fast.sma(close, period)),
    ...P.EMA.map((period) => fast.ema(close, period)),
    fast.bbands(close, P.BOLL[0], P.BOLL[1]),
    fast.sma(volume, P.MA[0]),
    fast.sma(volume, P.MA[1]),
    ...P.RSI.map((period) => fast.rsi(close, period)),
    fast.macd(close, P.MACD[0], P.MACD[1], P.MACD[2]),
    // No KDJ in the library: its stochastic oscillator with the same periods stands in.
    fast.stoch(high, low, close, P.KDJ[0], P.KDJ[1], P.KDJ[2]),
    fast.willr(high, low, close, P.WR[0]),
    fast.cci(high, low, close, P.CCI[0]),
    fast.atr(high, low, close, P.ATR[0]),
    fast.obv(close, volume),
    fast.mfi(high, low, close, volume, P.MFI[0]),
    fast.roc(close, P.ROC[0]),
  ];
}

function technicalindicators(rows) {
  const { close, high, low, volume } = columns(rows);
  return [
    ...P.MA.map((period) => ti.SMA.calculate({ period, values: close })),
    ...P.EMA.map((period) => ti.EMA.calculate({ period, values: close })),
    ti.BollingerBands.calculate({ period: P.BOLL[0], stdDev: P.BOLL[1], values: close }),
    ti.SMA.calculate({ period: P.MA[0], values: volume }),
    ti.SMA.calculate({ period: P.MA[1], values: volume }),
    ...P.RSI.map((period) => ti.RSI.calculate({ period, values: close })),
    ti.MACD.calculate({
      values: close,
      fastPeriod: P.MACD[0],
      slowPeriod: P.MACD[1],
      signalPeriod: P.MACD[2],
      SimpleMAOscillator: false,
      SimpleMASignal: false,
    }),
    ti.Stochastic.calculate({ high, low, close, period: P.KDJ[0], signalPeriod: P.KDJ[1] }),
    ti.WilliamsR.calculate({ high, low, close, period: P.WR[0] }),
    ti.CCI.calculate({ high, low, close, period: P.CCI[0] }),
    ti.ATR.calculate({ high, low, close, period: P.ATR[0] }),
    ti.OBV.calculate({ close, volume }),
    ti.MFI.calculate({ high, low, close, volume, period: P.MFI[0] }),
    ti.ROC.calculate({ period: P.ROC[0], values: close }),
  ];
}

// Median time of one call in ms, over rounds taken in turn with the other contenders so that a
// slower or busier moment of the machine falls on all of them alike.
function race(contenders, rows, rounds) {
  const times = Object.fromEntries(Object.keys(contenders).map((name) => [name, []]));
  let sink = 0;
  for (let round = 0; round < rounds; round += 1) {
    for (const [name, run] of Object.entries(contenders)) {
      const start = performance.now();
      sink += run(rows).length;
      times[name].push(performance.now() - start);
    }
  }
  const median = (list) => list.sort((a, b) => a - b)[Math.floor(list.length / 2)];
  return {
    medians: Object.fromEntries(Object.entries(times).map(([name, list]) => [name, median(list)])),
    sink,
  };
}

const rows = marketCandles(BARS, 42);
race({ ours, ixjb94 }, rows, 5);
const { medians } = race({ ours, ixjb94 }, rows, 31);
// Measured on its own: its garbage would otherwise be collected during the others' turns.
const slow = race({ technicalindicators }, rows, 7).medians.technicalindicators;
const peers = { '@ixjb94/indicators': medians.ixjb94, technicalindicators: slow };
const [peerName, peerTime] = Object.entries(peers).sort((a, b) => a[1] - b[1])[0];
const fixed = (value, digits = 3) => value.toFixed(digits);
// The engine recomputes windowed outputs from the rows at each index, which the peers do not: the
// target allows for it.
console.log(`bench indicators/full-set: ratio ${fixed(medians.ours / peerTime, 2)} target <= 1.0`);
console.log(
  `  engine ${fixed(medians.ours)} ms, ${Object.entries(peers)
    .map(([name, time]) => `${name} ${fixed(time)} ms`)
    .join(', ')} for ${BARS} bars; peer: ${peerName}`,
);
// What the engines spend before any formula: taking in (and copying) the rows, three times over.
const intake = race(
  { rowsOnly: (list) => [0, 1, 2].map(() => new IndicatorEngine(P, null, []).reset(list)) },
  rows,
  31,
).medians.rowsOnly;
console.log(`  of the engine's time, taking in the rows of three engines: ${fixed(intake)} ms`);

// A live candle changing: one replace on each of the three engines.
const engines = [
  new IndicatorEngine(P, 'MA', ALL_PANES),
  new IndicatorEngine(P, 'EMA', []),
  new IndicatorEngine(P, 'BOLL', []),
];
for (const engine of engines) engine.reset(rows);
const last = rows[rows.length - 1];
const UPDATES = 20_000;
const updateTimes = [];
for (let batch = 0; batch < 21; batch += 1) {
  const start = performance.now();
  for (let update = 0; update < UPDATES / 20; update += 1) {
    const row = { ...last, close: last.close + (update % 7) * 0.1, volume: last.volume + update };
    for (const engine of engines) engine.replace(row);
  }
  updateTimes.push((performance.now() - start) / (UPDATES / 20));
}
const updateTime = updateTimes.sort((a, b) => a - b)[10];
console.log(
  `bench indicators/last-bar-update: ratio ${(updateTime / medians.ours).toExponential(2)} target <= 0.001`,
);
console.log(`  one newest-bar update ${fixed(updateTime * 1000, 2)} µs, full pass ${fixed(medians.ours)} ms`);
