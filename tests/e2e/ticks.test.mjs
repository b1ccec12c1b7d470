// The live ticks stream in the real window against the real demo service: quotes and candles arrive;
// the service is killed and restarted 20 times and the stream comes back each time with its back-off;
// a service whose tick stamps lag its clock gets its ticks dropped, while a service clock far from the
// computer's does not matter.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openHost, waitFor } from './harness.mjs';
import { RestartableService } from './demo-service.mjs';

const RESTARTS = 20;

function snapshot(driver, symbol) {
  return driver.executeScript('return window.__qvTicks.snapshot(arguments[0]);', symbol);
}

function logFrom(driver, index) {
  return driver.executeScript('return window.__qvTicks.log.slice(arguments[0]);', index);
}

function logLength(driver) {
  return driver.executeScript('return window.__qvTicks.log.length;');
}

// Waits for a page log line matching `pattern` at or after `from`; answers its index.
async function logLine(driver, pattern, from, timeoutMs = 30000) {
  const found = await waitFor(
    driver,
    (source, flags, start) => {
      const re = new RegExp(source, flags);
      const index = window.__qvTicks.log.findIndex((entry, i) => i >= start && re.test(entry.line));
      return index >= 0 ? { index } : null;
    },
    { timeoutMs, args: [pattern.source, pattern.flags, from] },
  );
  return found.index;
}

function liveQuote(driver, symbol, { timeoutMs = 20000, after = 0 } = {}) {
  return waitFor(
    driver,
    (wanted, since) => {
      const state = window.__qvTicks.snapshot(wanted);
      return state.quoteLive && state.quote && state.quote.event_ms > since ? state : null;
    },
    { timeoutMs, args: [symbol, after] },
  );
}

describe('live ticks stream', () => {
  let service;
  let host;
  before(async () => {
    service = new RestartableService('qv-ticks-service-');
    await service.start();
    host = await openHost({ env: { QV_SERVICE_ORIGIN: service.origin, QV_SERVICE_CERT: service.cert } });
    await waitFor(host.driver, () => typeof window.__qvTicks === 'object');
    // Once the start-up connection attempt has settled: a session left in the keyring by an earlier
    // test belongs to another service, and its 401 signs out, which stops the stream.
    await waitFor(
      host.driver,
      () =>
        !document.getElementById('boot-shell') &&
        !!(document.querySelector('.login-card') || document.querySelector('.desktop-chrome')),
      { timeoutMs: 20000 },
    );
    await host.driver.executeScript(`
      window.__qvTicks.start();
      window.__qvTicks.subscribe(['BTCUSDT', 'ETHUSDT'], 'e2e');
      window.__qvTicks.watchCandles('BTCUSDT', '1m', 'e2e');`);
  });
  after(async () => {
    await host?.close();
    await service?.close();
  });

  it('live quotes and candles arrive', async () => {
    const state = await liveQuote(host.driver, 'BTCUSDT');
    assert.equal(state.live, true);
    assert.equal(state.quote.source, 'live_market_stream');
    assert.equal(state.quote.status, 'ready');
    assert.ok(state.quote.price > 0);
    assert.ok(state.candleKeys.includes('BTCUSDT:1m'));
    // The page's estimate of the service clock is within a second of this computer's clock.
    assert.ok(Math.abs(state.serverNow - Date.now()) < 1000, `serverNow ${state.serverNow}`);
    const eth = await snapshot(host.driver, 'ETHUSDT');
    assert.ok(eth.quote?.price > 0);
  });

  it(`recovers from ${RESTARTS} service kills with the back-off in its log`, async (t) => {
    const { driver } = host;
    for (let round = 1; round <= RESTARTS; round++) {
      const before = await snapshot(driver, 'BTCUSDT');
      const from = await logLength(driver);
      await service.kill();
      const dropped = await logLine(driver, /^\[live\] dropped/, from);
      // Stay down until the stream has failed twice more, so that the back-off grows.
      const failures = 1 + (round % 3);
      let at = dropped;
      for (let attempt = 0; attempt < failures; attempt++)
        at = await logLine(driver, /^\[live\] connecting/, at + 1);
      await service.start();
      const state = await liveQuote(driver, 'BTCUSDT', { after: before.quote.event_ms });
      assert.equal(state.live, true, `round ${round}`);

      const lines = (await logFrom(driver, dropped)).map((entry) => entry.line);
      const delays = lines
        .map((line) => line.match(/^\[live\] reconnect in (\d+) ms$/))
        .filter(Boolean)
        .map((match) => Number(match[1]));
      assert.ok(delays.length >= failures, `round ${round}: ${lines.join(' | ')}`);
      // The back-off starts at 1 s after every open and grows by half each failure, ±20 %.
      delays.forEach((delay, i) => {
        const expected = Math.min(1000 * 1.5 ** i, 15000);
        assert.ok(
          delay >= Math.round(expected * 0.8) && delay <= Math.round(expected * 1.2),
          `round ${round}, attempt ${i + 1}: ${delay} ms against ${expected} ms ±20 %`,
        );
      });
      assert.ok(lines.includes('[live] open'), `round ${round}`);
      t.diagnostic(`round ${round}: reconnect delays ${delays.join(', ')} ms`);
    }
  });

  it('drops ticks stamped 30 s behind the service clock', async () => {
    const { driver } = host;
    const from = await logLength(driver);
    await service.kill();
    await logLine(driver, /^\[live\] dropped/, from);
    await service.start(['--test-tick-skew-ms', '-30000']);
    await logLine(driver, /^\[live\] open/, from);
    const start = await snapshot(driver, 'BTCUSDT');
    // Ticks keep arriving (and the clock is known), yet every one of them is stale.
    const state = await waitFor(
      driver,
      (stale) => {
        const now = window.__qvTicks.snapshot('BTCUSDT');
        return now.serverNow !== null && now.diagnostics.staleTicks > stale + 20 ? now : null;
      },
      { args: [start.diagnostics.staleTicks] },
    );
    assert.equal(state.quoteLive, false);
    assert.equal(state.live, false);
    assert.equal(state.quote.event_ms, start.quote.event_ms);
  });

  it('accepts ticks of a service whose clock is an hour off this computer', async () => {
    const { driver } = host;
    const before = await snapshot(driver, 'BTCUSDT');
    const from = await logLength(driver);
    await service.kill();
    await logLine(driver, /^\[live\] dropped/, from);
    await service.start(['--test-clock-skew-ms', '3600000']);
    const state = await liveQuote(driver, 'BTCUSDT', { after: before.quote.event_ms });
    assert.ok(Math.abs(state.serverNow - (Date.now() + 3600000)) < 1000, `serverNow ${state.serverNow}`);
  });

  it('reconnects after the service ends the connection and after a missing pong', async () => {
    const { driver } = host;
    let from = await logLength(driver);
    await service.kill();
    await service.start(['--test-drop-after-ms', '1500']);
    from = await logLine(driver, /^\[live\] open/, from);
    // Each drop by the service is followed by a reconnect at the first back-off step: every open
    // resets it.
    for (let drop = 0; drop < 3; drop++) {
      const dropped = await logLine(driver, /^\[live\] dropped \(closed\)/, from);
      const reconnect = await logLine(driver, /^\[live\] reconnect in/, dropped);
      const [{ line }] = await logFrom(driver, reconnect);
      const delay = Number(line.match(/reconnect in (\d+) ms/)[1]);
      assert.ok(delay >= 800 && delay <= 1200, `after a service drop: ${line}`);
      from = await logLine(driver, /^\[live\] open/, reconnect);
    }

    from = await logLength(driver);
    await service.kill();
    await service.start(['--test-pong-delay-ms', '12000']);
    // The ping at open goes unanswered for 10 s: the watchdog drops the connection.
    await logLine(driver, /^\[live\] dropped \(no pong\)/, from, 30000);
  });
});
