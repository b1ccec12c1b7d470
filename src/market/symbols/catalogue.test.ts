import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { request } from '../../core/api/serviceClient';
import { ServiceError } from '../../core/api/serviceError';
import { deferred } from '../../core/deferred.testutil';
import {
  cachedSymbols,
  hasContract,
  loadSymbols,
  normaliseSymbols,
  resetCatalogueForTests,
  SYMBOLS_STORAGE_KEY,
} from './catalogue';

vi.mock('../../core/api/serviceClient', () => ({ request: vi.fn() }));

const requestMock = vi.mocked(request);

function answer(symbols: string[]): { items: { symbol: string; price: number }[] } {
  return { items: symbols.map((symbol, index) => ({ symbol, price: index + 1 })) };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] });
  vi.setSystemTime(new Date('2026-03-01T00:00:00Z'));
  localStorage.clear();
  resetCatalogueForTests();
  requestMock.mockReset();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('normaliseSymbols', () => {
  it.each([
    [
      'drops invalid items',
      [{ symbol: 'BTCUSDT' }, { symbol: 'btcusdt' }, null, 'ETHUSDT', { price: 1 }],
      ['BTCUSDT'],
    ],
    [
      'keeps the order of first appearance',
      [{ symbol: 'SOLUSDT' }, { symbol: 'BTCUSDT' }, { symbol: 'SOLUSDT' }, { symbol: 'ETHUSDT' }],
      ['SOLUSDT', 'BTCUSDT', 'ETHUSDT'],
    ],
    ['is empty for a non-list', { items: [] }, []],
  ])('%s', (_, raw, symbols) => {
    expect(normaliseSymbols(raw).map((item) => item.symbol)).toEqual(symbols);
  });

  it('lets the last item of a repeated symbol win, numbers read from text', () => {
    const items = normaliseSymbols([
      { symbol: 'BTCUSDT', name: 'old', price: 1 },
      { symbol: 'ETHUSDT', price: 'x' },
      { symbol: 'BTCUSDT', name: 'Bitcoin', price: '96500.5', changePct: -1.5, status: 7 },
    ]);
    expect(items).toEqual([
      { symbol: 'BTCUSDT', name: 'Bitcoin', price: 96500.5, changePct: -1.5 },
      { symbol: 'ETHUSDT' },
    ]);
  });
});

describe('loadSymbols', () => {
  it('loads, stamps, stores and reuses the list for five minutes', async () => {
    requestMock.mockResolvedValue(answer(['BTCUSDT', 'ETHUSDT']));
    const first = await loadSymbols();
    expect(requestMock).toHaveBeenCalledWith('/symbols');
    expect(first.map((item) => item.symbol)).toEqual(['BTCUSDT', 'ETHUSDT']);
    expect(first[0]?._quote_session).toEqual(expect.any(String));
    const stored = JSON.parse(localStorage.getItem(SYMBOLS_STORAGE_KEY) ?? 'null');
    expect(stored.data.map((item: { symbol: string }) => item.symbol)).toEqual(['BTCUSDT', 'ETHUSDT']);

    vi.advanceTimersByTime(299_999);
    await loadSymbols();
    expect(requestMock).toHaveBeenCalledTimes(1);
    await loadSymbols({ force: true });
    expect(requestMock).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(300_000);
    await loadSymbols();
    expect(requestMock).toHaveBeenCalledTimes(3);
  });

  it('shares the request in flight, even with force', async () => {
    const pending = deferred<unknown>();
    requestMock.mockReturnValue(pending.promise);
    const a = loadSymbols();
    const b = loadSymbols({ force: true });
    pending.resolve(answer(['BTCUSDT']));
    expect(await a).toBe(await b);
    expect(requestMock).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a failed request', () => Promise.reject(new ServiceError('HTTP 502', { status: 502 }))],
    ['an empty list', () => Promise.resolve({ items: [] })],
    ['only invalid items', () => Promise.resolve(answer(['btc', 'ETH']))],
    ['a body without items', () => Promise.resolve('oops')],
  ])('fails with the loader text on %s and keeps the previous list', async (_, reply) => {
    requestMock.mockResolvedValueOnce(answer(['BTCUSDT']));
    await loadSymbols();
    requestMock.mockImplementationOnce(reply);
    await expect(loadSymbols({ force: true })).rejects.toThrow('币种列表暂时不可用');
    expect(cachedSymbols().map((item) => item.symbol)).toEqual(['BTCUSDT']);
    // A failure does not stick: the next call asks again.
    requestMock.mockResolvedValueOnce(answer(['ETHUSDT']));
    expect((await loadSymbols({ force: true })).map((item) => item.symbol)).toEqual(['ETHUSDT']);
  });
});

describe('cachedSymbols', () => {
  it('reads the stored list for a day, normalised', () => {
    localStorage.setItem(
      SYMBOLS_STORAGE_KEY,
      JSON.stringify({
        ts: Date.now(),
        data: [{ symbol: 'BTCUSDT' }, { symbol: 'bad' }, { symbol: 'BTCUSDT' }],
      }),
    );
    expect(cachedSymbols().map((item) => item.symbol)).toEqual(['BTCUSDT']);
    vi.advanceTimersByTime(86_400_000);
    expect(cachedSymbols()).toEqual([]);
  });

  it.each([['not json'], [JSON.stringify({ ts: 'x', data: [] })], [JSON.stringify([{ symbol: 'BTCUSDT' }])]])(
    'treats foreign data as absent: %s',
    (text) => {
      localStorage.setItem(SYMBOLS_STORAGE_KEY, text);
      expect(cachedSymbols()).toEqual([]);
    },
  );
});

describe('hasContract', () => {
  it('answers from the list, reloading it when older than five minutes', async () => {
    requestMock.mockResolvedValueOnce(answer(['BTCUSDT']));
    expect(await hasContract('BTCUSDT')).toBe(true);
    expect(await hasContract('ETHUSDT')).toBe(false);
    expect(requestMock).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(300_000);
    requestMock.mockResolvedValueOnce(answer(['ETHUSDT']));
    expect(await hasContract('ETHUSDT')).toBe(true);
  });

  it('falls back to the known list when a reload fails, and fails without one', async () => {
    requestMock.mockRejectedValue(new ServiceError('HTTP 500', { status: 500 }));
    await expect(hasContract('BTCUSDT')).rejects.toThrow('币种列表暂时不可用');
    localStorage.setItem(
      SYMBOLS_STORAGE_KEY,
      JSON.stringify({ ts: Date.now(), data: [{ symbol: 'BTCUSDT' }] }),
    );
    expect(await hasContract('BTCUSDT')).toBe(true);
    expect(await hasContract('SOLUSDT')).toBe(false);
  });
});
