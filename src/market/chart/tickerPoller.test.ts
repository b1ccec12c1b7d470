import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TickerPoller, type TickerDeps } from './tickerPoller';

interface Call {
  symbol: string;
  signal: AbortSignal;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

function harness(live = false) {
  const calls: Call[] = [];
  const quotes: unknown[] = [];
  const inactive: string[] = [];
  const liveNow = { value: live };
  const deps: TickerDeps = {
    fetchTicker: (symbol, signal) =>
      new Promise((resolve, reject) => calls.push({ symbol, signal, resolve, reject })),
    liveFresh: () => liveNow.value,
    onQuote: (quote) => quotes.push(quote),
    onInactive: (message) => inactive.push(message),
  };
  return { calls, quotes, inactive, liveNow, poller: new TickerPoller(deps, 'BTCUSDT') };
}

const flush = () => new Promise<void>((resolve) => queueMicrotask(resolve));

describe('ticker requests', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('drops an answer overtaken by a newer request or a symbol change', async () => {
    const { calls, quotes, poller } = harness();
    const first = poller.fetch();
    const second = poller.fetch();
    (calls[0] as Call).resolve({ symbol: 'BTCUSDT', price: 1 });
    (calls[1] as Call).resolve({ symbol: 'BTCUSDT', price: 2 });
    await Promise.all([first, second]);
    expect(quotes).toEqual([expect.objectContaining({ price: 2 })]);
    expect((calls[0] as Call).signal.aborted).toBe(true);

    const third = poller.fetch();
    poller.setSymbol('ETHUSDT');
    (calls[2] as Call).resolve({ symbol: 'BTCUSDT', price: 3 });
    await third;
    expect(quotes).toHaveLength(1);
  });

  it('turns MARKET_INACTIVE into the inactive state and only logs other failures', async () => {
    const { calls, inactive, quotes, poller } = harness();
    const first = poller.fetch();
    (calls[0] as Call).reject(Object.assign(new Error('该合约已下架'), { code: 'MARKET_INACTIVE' }));
    await first;
    const second = poller.fetch();
    (calls[1] as Call).reject(Object.assign(new Error('服务器返回异常'), { code: 'SERVER' }));
    await second;
    expect(inactive).toEqual(['该合约已下架']);
    expect(quotes).toEqual([]);
    expect(console.warn).toHaveBeenCalledTimes(1);
  });

  it('polls every 5 s only while no live quote is fresh, and not after stop', async () => {
    const { calls, liveNow, poller } = harness();
    poller.start();
    vi.advanceTimersByTime(4999);
    expect(calls).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(calls).toHaveLength(1);
    liveNow.value = true;
    vi.advanceTimersByTime(10_000);
    expect(calls).toHaveLength(1);
    liveNow.value = false;
    vi.advanceTimersByTime(5000);
    expect(calls).toHaveLength(2);
    poller.stop();
    vi.advanceTimersByTime(20_000);
    expect(calls).toHaveLength(2);
    await flush();
  });
});
