// Interpretation requests in the real window against the real demo service, through the real HTTP
// bridge: the contract read at sign-in and its refusal, progress records arriving one by one, a
// stream cut before its result recovered through receipts, and a plain failure that never polls.
// One window and one sign-in; the service is restarted on the same port and data with the switches
// each case needs.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openHost } from './harness.mjs';
import { RestartableService } from './demo-service.mjs';
import { signIn, workspaceShown } from './sign-in-steps.mjs';

// Runs one analysis in the page through the automation hook; answers the hook's outcome.
function analyse(driver, board) {
  return driver.executeScript(
    `return window.__qvAutomation.interpretation().then((hooks) => hooks.analyse(arguments[0]));`,
    board,
  );
}

const requestLines = (service, pattern) => service.lines.filter((line) => pattern.test(line));

describe('interpretation requests', () => {
  let service;
  let host;
  before(async () => {
    service = new RestartableService('qv-interpretation-service-');
    await service.start(['--log-requests', '--test-contract', 'update-required']);
    host = await openHost({ env: { QV_SERVICE_ORIGIN: service.origin, QV_SERVICE_CERT: service.cert } });
    await signIn(host.driver, service);
    await workspaceShown(host.driver);
  });
  after(async () => {
    await host?.close();
    await service?.close();
  });

  async function restart(args) {
    await service.kill();
    await service.start(['--log-requests', ...args]);
  }

  it('reads the client contract at sign-in, and a contract that refuses this client stops analysis', async () => {
    await service.line(/^\[request\] GET \/v1\/client\/contract 200$/);
    const outcome = await analyse(host.driver, { symbol: 'BTCUSDT', school: '缠论', timeframe: '1h' });
    assert.equal(outcome.ok, false, JSON.stringify(outcome));
    assert.equal(outcome.message, '请更新客户端后再使用解盘和追问。');
    assert.equal(outcome.code, 'CLIENT_UPDATE_REQUIRED');
    assert.deepEqual(requestLines(service, /POST \/panjie\/analyze/), [], 'nothing was asked of the service');
  });

  it('shows progress record by record, long before the result', { timeout: 60_000 }, async () => {
    await restart(['--analysis-pace-ms', '300']);
    const outcome = await analyse(host.driver, { symbol: 'BTCUSDT', school: '缠论', timeframe: '1h' });
    assert.equal(outcome.ok, true, JSON.stringify(outcome));
    assert.equal(outcome.symbol, 'BTCUSDT');
    const phases = outcome.progress.map((record) => record.phase);
    assert.equal(phases[0], 'preparing');
    assert.equal(phases.at(-1), 'completed');
    // Paced 300 ms apart on the service: the page sees them spread out, not in one lump at the end.
    const first = outcome.progress[0].at;
    assert.ok(outcome.settledAt - first >= 2_000, `first record ${first} ms, result ${outcome.settledAt} ms`);
    const distinctArrivals = new Set(outcome.progress.map((record) => Math.round(record.at / 100))).size;
    assert.ok(distinctArrivals >= phases.length - 2, JSON.stringify(outcome.progress));
    assert.equal(requestLines(service, /^\[request\] POST \/panjie\/analyze 200$/).length, 1);
  });

  it(
    'recovers the result through receipts when the stream ends after two records',
    { timeout: 60_000 },
    async () => {
      await restart(['--analysis-pace-ms', '200', '--test-drop-stream-after', '2']);
      const outcome = await analyse(host.driver, { symbol: 'ETHUSDT', school: '威科夫', timeframe: '4h' });
      assert.equal(outcome.ok, true, JSON.stringify(outcome));
      assert.equal(outcome.symbol, 'ETHUSDT');
      assert.equal(outcome.progress.length, 2);
      assert.equal(requestLines(service, /^\[request\] POST \/panjie\/analyze /).length, 1, 'one POST');
      const receipts = requestLines(
        service,
        new RegExp(`^\\[request\\] GET /panjie/requests/analyze/${outcome.requestId} 200$`),
      );
      assert.ok(receipts.length >= 1, 'the result came from a receipt');
    },
  );

  it('settles a 500 at once, without polling for a receipt', { timeout: 60_000 }, async () => {
    await restart(['--analysis-pace-ms', '100', '--test-fail', 'POST:/panjie/analyze:500:1']);
    const failed = await analyse(host.driver, { symbol: 'SOLUSDT', school: '道氏', timeframe: '15m' });
    assert.equal(failed.ok, false, JSON.stringify(failed));
    assert.equal(failed.status, 500);
    // A second analysis runs its whole course after it: had the first one polled, its receipt reads
    // would be in the log by the time the second one ends.
    const next = await analyse(host.driver, { symbol: 'SOLUSDT', school: '道氏', timeframe: '15m' });
    assert.equal(next.ok, true, JSON.stringify(next));
    assert.deepEqual(requestLines(service, new RegExp(`/panjie/requests/analyze/${failed.requestId}`)), []);
  });
});
