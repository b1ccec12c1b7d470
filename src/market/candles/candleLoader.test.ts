import { beforeEach, describe, expect, it, vi } from 'vitest';
import { CandleLoader, type LoaderDeps } from './candleLoader';
import { freezeSnapshot, type CandleSnapshot } from './candle';
import { bars } from './candleFixtures.testutil';
import { LEGACY_KEY } from './legacySnapshots';
import type { FetchOptions } from './fetchKlines';

const NOW = 1_800_000_000_000;

interface Pending {
  symbol: string;
  interval: string;
  options: FetchOptions;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

// A loader over fakes: fetches wait until the test answers them; the stores are a map.
function setup(overrides: Partial<LoaderDeps> = {}) {
  let now = NOW;
  const pending: Pending[] = [];
  const stored = new Map<string, CandleSnapshot>();
  const deps: LoaderDeps = {
    fetch: (symbol, interval, options) =>
      new Promise((resolve, reject) => {
        pending.push({ symbol, interval, options, resolve, reject });
        options.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
      }),
    persist: vi.fn(async (key: string, snapshot: CandleSnapshot) => {
      stored.set(key, snapshot);
      return true;
    }),
    readPersisted: vi.fn(async (key: string) => stored.get(key) ?? null),
    now: () => now,
    idle: () => Promise.resolve(),
    isHidden: () => false,
    legacyStorage: () => window.localStorage,
    ...overrides,
  };
  const loader = new CandleLoader(deps);
  return {
    loader,
    deps,
    pending,
    stored,
    advance: (ms: number) => (now += ms),
    answer: async (index: number, value: unknown) => {
      await vi.waitFor(() => expect(pending[index]).toBeDefined());
      pending[index]?.resolve(value);
    },
  };
}

beforeEach(() => window.localStorage.clear());

describe('loadCandles', () => {
  it('validates, keeps a memory snapshot and persists it at an idle moment', async () => {
    const { loader, answer, stored } = setup();
    const loading = loader.loadCandles('BTCUSDT', '15m');
    await answer(
      0,
      bars(3, 900).map((row) => ({ ...row, extra: 'dropped' })),
    );
    const rows = await loading;
    expect(rows.map((row) => Object.keys(row).length)).toEqual([6, 6, 6]);
    expect(loader.peekSnapshot('BTCUSDT:15m')).toMatchObject({ at: NOW, rows });
    await loader.whenWritesDrained();
    expect(stored.get('BTCUSDT:15m')?.rows).toEqual(rows);
  });

  it('refuses an invalid list with the format message and keeps nothing', async () => {
    const { loader, answer } = setup();
    const loading = loader.loadCandles('BTCUSDT', '15m');
    await answer(0, [...bars(2), ...bars(1)]);
    await expect(loading).rejects.toThrow('行情数据格式异常，请重试');
    expect(loader.peekSnapshot('BTCUSDT:15m')).toBeUndefined();
  });

  it('makes one request for two screens and aborts it when both give up', async () => {
    const { loader, pending } = setup();
    const a = new AbortController();
    const b = new AbortController();
    const first = loader.loadCandles('BTCUSDT', '1h', { signal: a.signal });
    const second = loader.loadCandles('BTCUSDT', '1h', { signal: b.signal });
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    a.abort();
    expect(pending[0]?.options.signal?.aborted).toBe(false);
    b.abort();
    expect(pending[0]?.options.signal?.aborted).toBe(true);
    await expect(Promise.allSettled([first, second])).resolves.toMatchObject([
      { status: 'rejected' },
      { status: 'rejected' },
    ]);
  });

  it.each([
    [{}, false, 'high'],
    [{ background: true }, true, 'low'],
    [{ priority: 'low' as const }, true, 'low'],
    [{ priority: 'background' as const }, true, 'low'],
  ])('%j loads with background %s and priority %s', async (options, background, priority) => {
    const { loader, pending } = setup();
    void loader.loadCandles('BTCUSDT', '1h', options).catch(() => {});
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    expect(pending[0]?.options).toMatchObject({ background, priority });
  });

  it('forgets a snapshot once it is a day old', async () => {
    const { loader, answer, advance } = setup();
    const loading = loader.loadCandles('BTCUSDT', '15m');
    await answer(0, bars(2, 900));
    await loading;
    advance(86_400_000);
    expect(loader.peekSnapshot('BTCUSDT:15m')).toBeUndefined();
  });
});

describe('readSnapshot', () => {
  it('serves memory first, then the stores, sharing one read per key', async () => {
    const { loader, stored, deps } = setup();
    stored.set('ETHUSDT:4h', freezeSnapshot(NOW - 60_000, bars(5, 14400)));
    const [first, second] = await Promise.all([
      loader.readSnapshot('ETHUSDT:4h'),
      loader.readSnapshot('ETHUSDT:4h'),
    ]);
    expect(first?.rows).toHaveLength(5);
    expect(second).toBe(first);
    expect(deps.readPersisted).toHaveBeenCalledTimes(1);
    expect(loader.peekSnapshot('ETHUSDT:4h')).toBe(first);
  });

  it('ignores invalid keys without touching the stores', async () => {
    const { loader, deps } = setup();
    await expect(loader.readSnapshot('btcusdt:15m')).resolves.toBeUndefined();
    expect(deps.readPersisted).not.toHaveBeenCalled();
  });

  it('moves the older local-storage snapshots into the stores once, then removes them', async () => {
    const { loader, stored } = setup();
    const legacy = {
      'BTCUSDT:1h': { at: NOW - 1000, rows: bars(3, 3600) },
      'ETHUSDT:1h': { at: NOW - 86_400_001, rows: bars(3, 3600) }, // stale: left out
      'bad key': { at: NOW, rows: bars(3, 3600) },
    };
    window.localStorage.setItem(LEGACY_KEY, JSON.stringify(legacy));
    await expect(loader.readSnapshot('BTCUSDT:1h')).resolves.toMatchObject({ at: NOW - 1000 });
    expect([...stored.keys()]).toEqual(['BTCUSDT:1h']);
    expect(window.localStorage.getItem(LEGACY_KEY)).toBeNull();
  });

  it('keeps the older text when a snapshot could not be stored', async () => {
    const { loader } = setup({ persist: async () => false });
    window.localStorage.setItem(
      LEGACY_KEY,
      JSON.stringify({ 'BTCUSDT:1h': { at: NOW, rows: bars(2, 3600) } }),
    );
    // The memory map still serves what was migrated.
    await expect(loader.readSnapshot('BTCUSDT:1h')).resolves.toMatchObject({ at: NOW });
    expect(window.localStorage.getItem(LEGACY_KEY)).not.toBeNull();
  });
});

describe('queueSnapshotWrite', () => {
  it('keeps at most 12 waiting snapshots, the newest per key, oldest out', async () => {
    let openSlot: () => void = () => {};
    const written: string[] = [];
    const { loader } = setup({
      idle: () => new Promise<void>((resolve) => (openSlot = resolve)),
      persist: async (key, snapshot) => {
        written.push(`${key}@${snapshot.at}`);
        return true;
      },
    });
    const snapshot = (at: number) => freezeSnapshot(at, bars(2, 60));
    for (let index = 0; index < 13; index += 1)
      loader.queueSnapshotWrite(`S${index}USDT:1m`, snapshot(NOW - 100));
    loader.queueSnapshotWrite('S5USDT:1m', snapshot(NOW - 50));
    loader.queueSnapshotWrite('S6USDT:1m', { at: NOW - 86_400_000, rows: bars(2, 60) }); // stale: refused
    const drained = loader.whenWritesDrained();
    for (let slot = 0; slot < 12; slot += 1) {
      openSlot();
      await vi.waitFor(() => expect(written).toHaveLength(slot + 1));
    }
    await drained;
    expect(written[0]).toBe(`S1USDT:1m@${NOW - 100}`);
    expect(written).not.toContain(`S0USDT:1m@${NOW - 100}`);
    expect(written[11]).toBe(`S5USDT:1m@${NOW - 50}`);
  });
});

describe('prefetchIntervals', () => {
  it('walks the current interval and the main ones, skipping fresh snapshots', async () => {
    const { loader, pending, stored, answer } = setup();
    stored.set('BTCUSDT:1h', freezeSnapshot(NOW - 10_000, bars(2, 3600)));
    stored.set('BTCUSDT:4h', freezeSnapshot(NOW - 50_000, bars(2, 14400)));
    const job = loader.prefetchIntervals('BTCUSDT', { interval: '5m' });
    const expected = ['5m', '15m', '4h', '1d'];
    for (const [index, interval] of expected.entries()) {
      await vi.waitFor(() => expect(pending[index]).toBeDefined());
      expect(pending[index]).toMatchObject({ interval, options: { background: true } });
      await answer(index, bars(2, 60));
    }
    await job;
    expect(pending).toHaveLength(4);
  });

  it('gives way to a foreground load and waits for it before the next step', async () => {
    const { loader, pending, answer } = setup();
    const job = loader.prefetchIntervals('BTCUSDT', { periods: ['1h', '4h'] });
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    const foreground = loader.loadCandles('ETHUSDT', '1d');
    // The prefetch request is aborted, and the job ends at its next check.
    expect(pending[0]?.options.signal?.aborted).toBe(true);
    await answer(1, bars(2, 86400));
    await foreground;
    await job;
    expect(pending.map((entry) => entry.interval)).toEqual(['1h', '1d']);
  });

  it('holds its next step while a foreground load runs', async () => {
    const { loader, pending, answer } = setup();
    const foreground = loader.loadCandles('ETHUSDT', '1d');
    const job = loader.prefetchIntervals('BTCUSDT', { periods: ['1h'] });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(pending.map((entry) => entry.symbol)).toEqual(['ETHUSDT']);
    await answer(0, bars(2, 86400));
    await foreground;
    await answer(1, bars(2, 3600));
    await job;
    expect(pending.map((entry) => entry.symbol)).toEqual(['ETHUSDT', 'BTCUSDT']);
  });

  it('shares the job of the same symbol and follows its newest canContinue', async () => {
    const { loader, pending, answer } = setup();
    const first = loader.prefetchIntervals('BTCUSDT', { periods: ['1h', '4h'] });
    let go = true;
    const second = loader.prefetchIntervals('BTCUSDT', { periods: ['1d'], canContinue: () => go });
    expect(second).toBe(first);
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    go = false;
    await answer(0, bars(2, 3600));
    await first;
    expect(pending.map((entry) => entry.interval)).toEqual(['1h']);
  });

  it('does nothing while the window is hidden', async () => {
    const { loader, pending } = setup({ isHidden: () => true });
    await loader.prefetchIntervals('BTCUSDT');
    expect(pending).toHaveLength(0);
  });
});
