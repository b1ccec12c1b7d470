// Reading 10,000 bars from the candle block cache, in the real window: ten lists of 1,000 bars (one
// symbol, ten intervals), each read the way the loader reads it (from the store with its checksums
// verified, checked and frozen). Measured against two peers in the same run: the physical floor,
// the same stored rows read from the indexed database with no checks at all; and what a user would
// otherwise wait for, the same lists fetched through the HTTP bridge from a demo service whose
// answers leave 40 ms late, as over a realistic link (a service on this machine answers in a few
// milliseconds, which no user has).
import { loadavg } from 'node:os';
import { openHost, waitFor } from '../../tests/e2e/harness.mjs';
import { startService } from '../../tests/e2e/demo-service.mjs';

const SYMBOL = 'BTCUSDT';
const INTERVALS = ['1m', '3m', '5m', '15m', '30m', '1h', '2h', '4h', '6h', '8h'];
const BARS = 1000;
const ROUNDS = 7;
const LINK_LATENCY_MS = 40;

// Runs in the page.
const measure = async (candles, symbol, intervals, bars, rounds) => {
  const keys = intervals.map((interval) => `${symbol}:${interval}`);
  for (const [index, interval] of intervals.entries()) {
    const snapshot = await candles.fetchCandleList(symbol, interval, bars);
    if (!(await candles.persistSnapshot(keys[index], snapshot)))
      throw new Error(`could not store ${keys[index]}`);
  }
  const network = [];
  const cache = [];
  const raw = [];
  for (let round = 0; round < rounds; round += 1) {
    let start = performance.now();
    let rows = 0;
    for (const interval of intervals)
      rows += (await candles.fetchCandleList(symbol, interval, bars)).rows.length;
    network.push(performance.now() - start);
    if (rows !== bars * intervals.length) throw new Error(`network gave ${rows} bars`);
    start = performance.now();
    rows = 0;
    for (const key of keys) {
      const snapshot = await candles.readPersistedSnapshot(key);
      if (!snapshot) throw new Error(`no stored snapshot for ${key}`);
      rows += snapshot.rows.length;
    }
    cache.push(performance.now() - start);
    // The reads' use marks are written at an idle moment; not while the others are measured.
    await candles.touchesWritten();
    if (rows !== bars * intervals.length) throw new Error(`cache gave ${rows} bars`);
    start = performance.now();
    rows = 0;
    for (const key of keys) rows += await candles.readStoredRowsUnchecked(key);
    raw.push(performance.now() - start);
    if (rows !== bars * intervals.length) throw new Error(`the store gave ${rows} bars`);
  }
  return { network, cache, raw };
};

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

// Both sides share two cores with whatever else runs; the load tells how far to trust a figure.
const load = () =>
  loadavg()
    .map((value) => value.toFixed(2))
    .join(' ');

const loadBefore = load();
const service = await startService(['--test-latency-ms', String(LINK_LATENCY_MS)]);
let host;
try {
  host = await openHost({ env: { QV_SERVICE_ORIGIN: service.origin, QV_SERVICE_CERT: service.cert } });
  await waitFor(host.driver, () => typeof window.__qvAutomation?.candles === 'function', {
    timeoutMs: 20000,
  });
  await host.driver.manage().setTimeouts({ script: 600000 });
  const result = await host.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     window.__qvAutomation.candles()
       .then((candles) => (${measure})(candles, ...args))
       .then((value) => done({ value }), (error) => done({ error: String(error && error.message || error) }));`,
    SYMBOL,
    INTERVALS,
    BARS,
    ROUNDS,
  );
  if (result.error) throw new Error(result.error);
  const network = median(result.value.network);
  const cache = median(result.value.cache);
  const raw = median(result.value.raw);
  const total = BARS * INTERVALS.length;
  console.log(`bench candles/read-10k-vs-stored-rows: ratio ${(cache / raw).toFixed(3)} target <= 1.5`);
  console.log(`bench candles/read-10k-vs-slow-link: ratio ${(cache / network).toFixed(3)} target <= 0.2`);
  console.log(
    `  block cache ${cache.toFixed(1)} ms, stored rows unchecked ${raw.toFixed(1)} ms, service ` +
      `${LINK_LATENCY_MS} ms away through the bridge ${network.toFixed(1)} ms for ${total} bars ` +
      `(${INTERVALS.length} lists of ${BARS}; median of ${ROUNDS} rounds)`,
  );
  console.log(`  load average before ${loadBefore}, after ${load()}`);
} catch (error) {
  console.log(`bench candles: failed to run: ${error.message}`);
} finally {
  await host?.close();
  await service.close();
}
