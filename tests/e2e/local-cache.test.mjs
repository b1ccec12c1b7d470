// The local stores in the real web view: the local market database opens with its five stores, and
// stored views, dashboard channels and the offline owner record are written, read back and survive a
// restart of the host (real indexed database, real local storage, real WebCrypto digest).
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openHost, waitFor } from './harness.mjs';

const OWNER = '42';
const TOKEN = 'header-part.payload_part.signature-part';
const NEWS = { kind: 'crypto', id: 7, title: '标题', content: '正文' };
const REPORT = { snapshot: { analysis: { bias: 'long' }, packet: { symbol: 'BTCUSDT' } }, messages: [] };
const PREVIEW = { id: 1, analyzed_at: '2026-12-01T08:00:00Z', symbol: 'BTCUSDT' };
const CHANNEL = { version: 'v9', data: { crypto: [{ id: 1 }] } };

// Runs body(cacheHooks, ...args) in the page and answers what it resolves to.
async function inPage(driver, body, ...args) {
  const answer = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     Promise.resolve()
       .then(() => (${body.toString()})(window.__qvCache, ...args))
       .then((value) => done({ value }), (error) => done({ error: String(error) }));`,
    ...args,
  );
  assert.equal(answer.error, undefined);
  return answer.value;
}

async function openWithCache() {
  const host = await openHost();
  await waitFor(host.driver, () => typeof window.__qvCache === 'object', { timeoutMs: 15000 });
  return host;
}

describe('local cache store in the real web view', () => {
  it('stores views, channels and the offline owner, and reads them back after a restart', async () => {
    let host = await openWithCache();
    try {
      const first = await inPage(
        host.driver,
        async (cache, news, report, preview, channel, owner, token) => ({
          database: await cache.describeDatabase(),
          news: await cache.putVeru('news-detail', 'crypto:7', news),
          report: await cache.putVeru('history-detail', 1, report, { owner, preview }),
          summary: await cache.localReportSummary(owner),
          previews: await cache.listReportPreviews(owner),
          channels: await cache.writeChannels({ news: channel, unknown: channel }),
          remembered: await cache.rememberOwner(owner, token),
          hash: JSON.parse(localStorage.getItem('qv-offline-report-owner-v1')).credential_hash,
        }),
        NEWS,
        REPORT,
        PREVIEW,
        CHANNEL,
        OWNER,
        TOKEN,
      );
      assert.deepEqual(first.database, {
        name: 'qv-local-market-v1',
        version: 2,
        stores: ['candle-blocks', 'candle-manifests', 'private-views', 'public-views', 'veru-metadata'],
      });
      assert.equal(first.news, true);
      assert.equal(first.report, true);
      assert.equal(first.summary.available, true);
      assert.equal(first.summary.records, 1);
      assert.ok(first.summary.bytes > 0);
      assert.deepEqual(first.previews, [PREVIEW]);
      assert.equal(first.channels, true);
      assert.equal(first.remembered, true);
      assert.match(first.hash, /^[0-9a-f]{64}$/);
    } finally {
      await host.close();
    }

    host = await openWithCache();
    try {
      const second = await inPage(
        host.driver,
        async (cache, owner, token) => ({
          news: (await cache.getVeru('news-detail', 'crypto:7'))?.data ?? null,
          report: (await cache.getVeru('history-detail', 1, { owner }))?.data ?? null,
          otherOwner: (await cache.getVeru('history-detail', 1, { owner: '43' })) ?? null,
          channels: await cache.readChannels(),
          owner: (await cache.readOwner(token)) ?? null,
          otherToken: (await cache.readOwner(`${token}x`)) ?? null,
          cleared: await cache.clearPrivateViews(),
          afterClear: (await cache.getVeru('history-detail', 1, { owner })) ?? null,
          newsAfterClear: (await cache.getVeru('news-detail', 'crypto:7'))?.data ?? null,
        }),
        OWNER,
        TOKEN,
      );
      assert.deepEqual(second.news, NEWS);
      assert.deepEqual(second.report, REPORT);
      assert.equal(second.otherOwner, null);
      assert.deepEqual(second.channels, { news: CHANNEL });
      assert.equal(second.owner, OWNER);
      assert.equal(second.otherToken, null);
      assert.equal(second.cleared, true);
      assert.equal(second.afterClear, null);
      assert.deepEqual(second.newsAfterClear, NEWS);
    } finally {
      await host.close();
    }
  });
});
