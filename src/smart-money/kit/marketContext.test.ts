import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { START, fakeSmartMoney } from './smartMoneyClient.testutil';

let smart: ReturnType<typeof fakeSmartMoney>;
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(START);
  localStorage.clear();
  smart = fakeSmartMoney();
});
afterEach(() => {
  smart.client.dispose();
  vi.useRealTimers();
});

const row = (exchange: string, extra: Record<string, unknown> = {}) => ({
  exchange,
  label: exchange,
  status: 'ready',
  history_status: 'ready',
  metrics: { taker: { status: 'ready' } },
  oi_usd: 1,
  context_status: 'ready',
  ...extra,
});

describe('exchange statistics and their market context', () => {
  it('lays a newer context over older statistics of the same symbol', async () => {
    const { client, answer } = smart;
    void client.exchangeStats('BTCUSDT', '4h');
    await answer('exchange-stats/BTCUSDT?period=4h', {
      symbol: 'BTCUSDT',
      as_of_ms: 2_000,
      context_summary: { oi: 'new' },
      rows: [
        row('binance', { oi_usd: 20 }),
        row('okx', { context_status: 'unsupported', oi_usd: 0 }),
        row('bybit'),
      ],
    });
    expect(client.cached('market-context/BTCUSDT')).toMatchObject({ symbol: 'BTCUSDT', as_of_ms: 2_000 });

    void client.exchangeStats('BTCUSDT', '1h');
    await answer('exchange-stats/BTCUSDT?period=1h', {
      symbol: 'BTCUSDT',
      as_of_ms: 1_000,
      rows: [
        row('binance', { oi_usd: 10 }),
        row('okx'),
        row('bybit', { history_status: 'queued' }),
        row('gate'),
      ],
    });
    const folded = client.cachedExchangeStats('BTCUSDT', '1h') ?? {};
    expect(folded.context_summary).toEqual({ oi: 'new' });
    expect(folded.rows).toEqual([
      row('binance', { oi_usd: 20 }),
      row('okx', {
        context_status: 'unsupported',
        oi_usd: 0,
        status: 'unsupported',
        metrics: {},
        history_status: 'unsupported',
      }),
      row('bybit', { history_status: 'queued', status: 'partial' }),
      row('gate'),
    ]);
  });

  it('leaves newer statistics and other symbols alone', async () => {
    const { client, answer } = smart;
    void client.exchangeStats('ETHUSDT');
    await answer('exchange-stats/ETHUSDT?period=1h', {
      symbol: 'ETHUSDT',
      as_of_ms: 5_000,
      rows: [row('okx')],
    });
    void client.exchangeStats('BTCUSDT');
    const btc = { symbol: 'BTCUSDT', as_of_ms: 1_000, rows: [row('okx', { context_status: 'unsupported' })] };
    await answer('exchange-stats/BTCUSDT?period=1h', btc);
    expect(client.cachedExchangeStats('BTCUSDT')).toEqual(btc);
  });
});

describe('named readers', () => {
  it('read their paths, encoded, with their defaults', () => {
    const { client, paths } = smart;
    void client.coinIntel('1000PEPE');
    void client.onchain('PEPE', 'eth/main');
    void client.walletDetail('0xABC');
    void client.walletLookup('0xABC', 'gmx');
    void client.rankPage('all', 90, 'gmx', 'BTC', 'c/1');
    void client.discover(240, 'BTC');
    void client.groupActions();
    void client.ticker();
    void client.consensusDetail('x y');
    expect(paths()).toEqual([
      'coins/1000PEPE?window_min=60',
      'onchain/PEPE?chain=eth%2Fmain',
      'wallets/0xabc?platform=hyperliquid&days=30',
      'wallets/lookup?address=0xabc&platform=gmx',
      'leaderboard?cursor=c%2F1&days=90&limit=30&paged=true&platform=gmx&symbol=BTC&tab=all',
      'discover?window_min=240&symbol=BTC',
      'group-actions?window_min=60',
      'ticker?limit=3',
      'consensus/x%20y',
    ]);
  });
});
