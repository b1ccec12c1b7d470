// The candle block cache in the real web view: candles fetched from the demo service through the
// bridge are stored in the local market database, read back with their checksums verified, and a
// block changed behind the cache's back costs only the cached value.
/* global indexedDB, IDBKeyRange -- used in functions that run in the page */
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openHost, waitFor } from './harness.mjs';
import { startService } from './demo-service.mjs';

// Runs an async function in the page with the candle hooks as `candles`; answers {value} or {error}.
function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     window.__qvAutomation.candles()
       .then((candles) => (${body})(candles, ...args))
       .then((value) => done({ value }), (error) => done({ error: String(error && error.message || error) }));`,
    ...args,
  );
}

describe('candle block cache', () => {
  let service;
  let host;
  before(async () => {
    service = await startService();
    host = await openHost({ env: { QV_SERVICE_ORIGIN: service.origin, QV_SERVICE_CERT: service.cert } });
    await waitFor(host.driver, () => typeof window.__qvAutomation?.candles === 'function', {
      timeoutMs: 20000,
    });
  });
  after(async () => {
    await host?.close();
    await service?.close();
  });

  it('stores 1,000 bars from the service in blocks and reads them back unchanged', async () => {
    const result = await inPage(host.driver, async (candles) => {
      const fetched = await candles.fetchCandleList('BTCUSDT', '1h', 1000);
      const stored = await candles.persistSnapshot('BTCUSDT:1h', fetched);
      const read = await candles.readPersistedSnapshot('BTCUSDT:1h');
      return {
        stored,
        same: JSON.stringify(read?.rows) === JSON.stringify(fetched.rows),
        count: read?.rows.length,
      };
    });
    assert.equal(result.error, undefined);
    assert.deepEqual(result.value, { stored: true, same: true, count: 1000 });
  });

  it('treats a block changed by hand as absent until the next write repairs the key', async () => {
    const result = await inPage(host.driver, async (candles) => {
      const fetched = await candles.fetchCandleList('ETHUSDT', '15m', 300);
      await candles.persistSnapshot('ETHUSDT:15m', fetched);
      const database = await new Promise((resolve, reject) => {
        const request = indexedDB.open('qv-local-market-v1', 2);
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      const change = (mutate) =>
        new Promise((resolve, reject) => {
          const transaction = database.transaction('candle-blocks', 'readwrite');
          const store = transaction.objectStore('candle-blocks');
          const cursor = store.openCursor(IDBKeyRange.bound('ETHUSDT:15m|', 'ETHUSDT:15m|\uffff'));
          cursor.onsuccess = () => {
            if (cursor.result) cursor.result.update(mutate(cursor.result.value));
          };
          transaction.oncomplete = resolve;
          transaction.onerror = () => reject(transaction.error);
        });
      await change((block) => ({
        ...block,
        rows: block.rows.map((row) => ({ ...row, volume: row.volume + 1 })),
      }));
      const afterChange = await candles.readPersistedSnapshot('ETHUSDT:15m');
      await candles.persistSnapshot('ETHUSDT:15m', fetched);
      const repaired = await candles.readPersistedSnapshot('ETHUSDT:15m');
      database.close();
      return { afterChange: afterChange ?? null, repaired: repaired?.rows.length };
    });
    assert.equal(result.error, undefined);
    assert.deepEqual(result.value, { afterChange: null, repaired: 300 });
  });
});
