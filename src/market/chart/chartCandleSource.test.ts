import { signal } from '@preact/signals';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ServiceError } from '../../core/api/serviceError';
import { deferred, type Deferred } from '../../core/deferred.testutil';
import { freezeSnapshot, type Candle, type CandleSnapshot } from '../candles/candle';
import { bar, bars } from '../candles/candleFixtures.testutil';
import { InvalidCandlesError } from '../candles/candleLoader';
import {
  ChartCandleSource,
  type ChartView,
  type LiveBar,
  type LogicalRange,
  type SourceDeps,
} from './chartCandleSource';

const N = 900; // 15m
const NOW_S = 1_800_000_000 - (1_800_000_000 % N) + 300; // 5 minutes into a bucket
const NOW = NOW_S * 1000;
const LAST = NOW_S - 300; // the current bucket

// `count` 15-minute bars ending with the current bucket.
const upToNow = (count: number, close = 100): Candle[] =>
  bars(count, N, LAST - (count - 1) * N).map((row) => ({
    ...row,
    close,
    open: close,
    high: close + 1,
    low: close - 1,
  }));

let symbolCounter = 0;

function setup({
  peek,
  stored,
  abortable = true,
}: { peek?: CandleSnapshot; stored?: CandleSnapshot; abortable?: boolean } = {}) {
  let now = NOW;
  let range: LogicalRange | null = { from: 0, to: 100 };
  let live = false;
  let liveBars: LiveBar[] = [];
  const loads: Array<Deferred<readonly Candle[]> & { signal?: AbortSignal; symbol: string }> = [];
  const fetches: Array<Deferred<unknown> & { query: { limit: number; before?: number } }> = [];
  const storedRead = deferred<CandleSnapshot | undefined>();
  const deps: SourceDeps = {
    loader: {
      loadCandles: (symbol, _interval, options) => {
        const entry = { ...deferred<readonly Candle[]>(), signal: options?.signal, symbol };
        loads.push(entry);
        if (abortable) {
          options?.signal?.addEventListener('abort', () =>
            entry.reject(new DOMException('aborted', 'AbortError')),
          );
        }
        return entry.promise;
      },
      peekSnapshot: () => peek,
      readSnapshot: () => (stored ? Promise.resolve(stored) : storedRead.promise),
      queueSnapshotWrite: vi.fn(),
      prefetchIntervals: vi.fn(() => Promise.resolve()),
    },
    fetchRows: (query, signal) => {
      const entry = { ...deferred<unknown>(), query };
      fetches.push(entry);
      signal.addEventListener('abort', () => entry.reject(new DOMException('aborted', 'AbortError')));
      return entry.promise;
    },
    liveBars: () => liveBars,
    isLive: () => live,
    budget: () => ({ pages: [], candles: true }),
    now: () => now,
  };
  const view = chartView(() => range);
  // A symbol of its own per test: the shown copies are shared by every chart of the program.
  symbolCounter += 1;
  const symbol = `T${symbolCounter}USDT`;
  const source = new ChartCandleSource(deps, view, symbol, '15m');
  return {
    source,
    deps,
    loads,
    fetches,
    storedRead,
    symbol,
    advance: (ms: number) => (now += ms),
    setRange: (value: LogicalRange | null) => (range = value),
    setLive: (value: boolean, value2: LiveBar[] = []) => {
      live = value;
      liveBars = value2;
    },
  };
}

// An active, visible chart that does not move its own view, showing `range`.
const chartView = (range: () => LogicalRange | null): ChartView => ({
  active: signal(true),
  visible: signal(true),
  moving: signal(false),
  indicatorsBusy: signal(false),
  range,
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

async function shownWith(rows: Candle[]) {
  const env = setup();
  const loading = env.source.fullLoad();
  env.loads[0]?.resolve(rows);
  await loading;
  return env;
}

describe('fullLoad', () => {
  it('shows the memory snapshot at once, then the network answer', async () => {
    const snapshot = freezeSnapshot(NOW - 60_000, upToNow(3, 90));
    const { source, loads } = setup({ peek: snapshot });
    const loading = source.fullLoad();
    expect(source.rows.value.map((row) => row.close)).toEqual([90, 90, 90]);
    expect(source.loading.value).toBe(true);
    loads[0]?.resolve(upToNow(3, 95));
    await loading;
    expect(source.rows.value.map((row) => row.close)).toEqual([95, 95, 95]);
    expect(source.dataAt.value).toBe(NOW);
    expect(source.loading.value).toBe(false);
  });

  it('does not ask the network for a snapshot younger than 45 s, only for its tail after 10 s', async () => {
    const { source, loads, fetches } = setup({ peek: freezeSnapshot(NOW - 20_000, upToNow(3)) });
    await source.fullLoad();
    expect(loads).toHaveLength(0);
    expect(fetches.map((entry) => entry.query.limit)).toEqual([5]);
  });

  it('shows a stored snapshot that arrives before the network answer', async () => {
    const { source, loads, storedRead } = setup();
    const loading = source.fullLoad();
    expect(source.notReady.value).toBe(true);
    storedRead.resolve(freezeSnapshot(NOW - 120_000, upToNow(4, 80)));
    await settle();
    expect(source.rows.value).toHaveLength(4);
    loads[0]?.resolve(upToNow(5));
    await loading;
    expect(source.rows.value).toHaveLength(5);
  });

  it('shows a stored snapshot that arrives after a network failure, with the stale text', async () => {
    const { source, loads, storedRead } = setup();
    const loading = source.fullLoad();
    loads[0]?.reject(new ServiceError('HTTP 500', { status: 500 }));
    await loading;
    storedRead.resolve(freezeSnapshot(NOW - 120_000, upToNow(4)));
    await settle();
    expect(source.rows.value).toHaveLength(4);
    expect(source.error.value).toBe('行情暂未更新，点击重试');
  });

  it('drops the answer of an older key after a switch', async () => {
    const { source, loads } = setup({ abortable: false });
    const first = source.fullLoad();
    source.setKey(source.symbol, '1h');
    loads[0]?.resolve(upToNow(3));
    await first;
    expect(source.rows.value).toEqual([]);
    expect(source.shownKey.value).toBeNull();
  });

  // The loader here answers even after an abort, as a shared request may: the generation decides.
  it('drops the answer of an older generation of the same key', async () => {
    const { source, loads } = setup({ abortable: false });
    const first = source.fullLoad();
    const second = source.fullLoad(true); // running for the same key: not restarted
    expect(loads).toHaveLength(1);
    source.reset();
    const third = source.fullLoad();
    loads[0]?.resolve(upToNow(2, 70));
    await Promise.all([first, second]);
    expect(source.rows.value).toEqual([]);
    loads[1]?.resolve(upToNow(3, 75));
    await third;
    expect(source.rows.value.map((row) => row.close)).toEqual([75, 75, 75]);
  });

  it.each<[string, unknown, string]>([
    [
      'a service failure',
      new ServiceError('HTTP 500', { status: 500 }),
      'K线加载失败（请求数据：HTTP 500），点击重试',
    ],
    [
      'an invalid list',
      new InvalidCandlesError(),
      'K线加载失败（校验数据：行情数据格式异常，请重试），点击重试',
    ],
    ['an empty answer', [], 'K线加载失败（校验数据：empty klines），点击重试'],
    ['an error without text', new Error(''), 'K线加载失败（请求数据：未知错误），点击重试'],
  ])('reports %s on an empty chart', async (_name, outcome, text) => {
    const { source, loads } = setup();
    const loading = source.fullLoad();
    if (Array.isArray(outcome)) loads[0]?.resolve(outcome);
    else loads[0]?.reject(outcome);
    await loading;
    expect(source.error.value).toBe(text);
    expect(source.notReady.value).toBe(true);
  });

  it('empties the chart and shows the service message for an inactive market', async () => {
    const { source, loads } = await shownWith(upToNow(3));
    const loading = source.fullLoad(true);
    loads[1]?.reject(new ServiceError('该合约已下架，暂无行情', { status: 409, code: 'MARKET_INACTIVE' }));
    await loading;
    expect(source.rows.value).toEqual([]);
    expect(source.error.value).toBe('该合约已下架，暂无行情');
    expect(source.inactiveMessage.value).toBe('该合约已下架，暂无行情');
  });

  it('keeps older shown history under a shorter fresh answer', async () => {
    const { source, loads } = await shownWith(upToNow(10, 50));
    const loading = source.fullLoad(true);
    loads[1]?.resolve(upToNow(3, 60));
    await loading;
    expect(source.rows.value.map((row) => row.close)).toEqual([50, 50, 50, 50, 50, 50, 50, 60, 60, 60]);
  });

  it('keeps the shown candles and says so when a refresh fails', async () => {
    const { source, loads } = await shownWith(upToNow(3));
    const loading = source.fullLoad(true);
    loads[1]?.reject(new TypeError('Failed to fetch'));
    await loading;
    expect(source.rows.value).toHaveLength(3);
    expect(source.error.value).toBe('行情暂未更新，点击重试');
  });
});

describe('refreshTail', () => {
  it.each<[string, Candle[], 'full' | 'last', number, LogicalRange]>([
    ['an updated last bar', [bar(LAST, 120)], 'last', 0, { from: 0, to: 9 }],
    ['one new bar followed at the right edge', [bar(LAST + N, 120)], 'last', 1, { from: 0, to: 9 }],
    ['one new bar while the user looks back', [bar(LAST + N, 120)], 'last', 0, { from: 0, to: 5 }],
    ['two new bars', [bar(LAST + N, 120), bar(LAST + 2 * N, 121)], 'full', 2, { from: 0, to: 9 }],
    ['a changed older bar', [bar(LAST - N, 120), bar(LAST, 100)], 'full', 0, { from: 0, to: 9 }],
  ])('applies %s', async (_name, answer, redraw, shift, range) => {
    const { source, fetches, setRange } = await shownWith(upToNow(10));
    setRange(range);
    const refreshing = source.refreshTail();
    expect(fetches[0]?.query.limit).toBe(5);
    fetches[0]?.resolve(answer);
    await refreshing;
    expect(source.lastChange.value).toMatchObject({ redraw, shift });
  });

  it('changes nothing but the data time for an identical answer', async () => {
    const rows = upToNow(10);
    const { source, fetches, advance } = await shownWith(rows);
    const change = source.lastChange.value;
    advance(5000);
    const refreshing = source.refreshTail();
    fetches[0]?.resolve(rows.slice(-5));
    await refreshing;
    expect(source.lastChange.value).toBe(change);
    expect(source.dataAt.value).toBe(NOW + 5000);
  });

  it('runs a full load instead when the last bar is more than four intervals old', async () => {
    const { source, loads, fetches, advance } = await shownWith(upToNow(10));
    advance(5 * N * 1000);
    void source.refreshTail();
    expect(fetches).toHaveLength(0);
    expect(loads).toHaveLength(2);
  });

  it('drops an answer that arrives after the interval changed', async () => {
    const { source, fetches } = await shownWith(upToNow(10));
    const refreshing = source.refreshTail();
    source.setKey(source.symbol, '1h', true);
    fetches[0]?.resolve([bar(LAST + N, 500)]);
    await refreshing;
    expect(source.rows.value.some((row) => row.close === 500)).toBe(false);
  });
});

describe('loadOlder', () => {
  it('prepends older bars and keeps the view on the same bars', async () => {
    const { source, fetches } = await shownWith(upToNow(10));
    const first = source.rows.value[0]?.time as number;
    const loading = source.loadOlder();
    expect(source.statusText.value).toBe('正在加载历史 K 线…');
    expect(fetches[0]?.query).toMatchObject({ limit: 500, before: first });
    // The answer may include the first shown bar; only strictly older ones are taken.
    fetches[0]?.resolve(bars(4, N, first - 3 * N));
    await loading;
    expect(source.rows.value).toHaveLength(13);
    expect(source.lastChange.value).toMatchObject({ redraw: 'full', shift: 3 });
  });

  it('stops at 6000 bars with the history end text', async () => {
    const { source, fetches } = await shownWith(upToNow(10));
    // Fill up to 5998 shown bars by hand through older loads of 500.
    while (source.rows.value.length < 5990) {
      const first = source.rows.value[0]?.time as number;
      const loading = source.loadOlder();
      fetches[fetches.length - 1]?.resolve(bars(500, N, first - 500 * N));
      await loading;
    }
    const first = source.rows.value[0]?.time as number;
    const loading = source.loadOlder();
    fetches[fetches.length - 1]?.resolve(bars(500, N, first - 500 * N));
    await loading;
    expect(source.rows.value).toHaveLength(6000);
    const calls = fetches.length;
    await source.loadOlder();
    expect(fetches).toHaveLength(calls);
    expect(source.statusText.value).toBe('已到当前历史边界');
  });

  it('marks a failure and tries again only when forced', async () => {
    const { source, fetches } = await shownWith(upToNow(10));
    const loading = source.loadOlder();
    fetches[0]?.reject(new ServiceError('HTTP 502', { status: 502 }));
    await loading;
    expect(source.statusText.value).toBe('历史暂未更新 · 重试');
    await source.loadOlder();
    expect(fetches).toHaveLength(1);
    void source.loadOlder(true);
    expect(fetches).toHaveLength(2);
  });

  it('reaches the history end when nothing older comes back', async () => {
    const { source, fetches } = await shownWith(upToNow(10));
    const loading = source.loadOlder();
    fetches[0]?.resolve([]);
    await loading;
    expect(source.older.value).toBe('end');
  });
});

describe('applyLiveCandles', () => {
  const live = (time: number, close: number, event_ms: number, extra: Partial<LiveBar> = {}): LiveBar => ({
    ...bar(time, close),
    ts: NOW_S - 1,
    event_ms,
    closed: false,
    ...extra,
  });

  it('updates the last bar, appends the next and ignores repeats of an applied event', async () => {
    const env = await shownWith(upToNow(10));
    env.setLive(true, [live(LAST, 110, 5)]);
    env.source.applyLiveCandles();
    expect(env.source.rows.value.at(-1)?.close).toBe(110);
    expect(env.source.lastChange.value).toMatchObject({ redraw: 'last', incremental: true });
    // The same event again, even with other prices, changes nothing.
    env.setLive(true, [live(LAST, 111, 5)]);
    env.source.applyLiveCandles();
    expect(env.source.rows.value.at(-1)?.close).toBe(110);
    // The bar closes and the next one opens.
    env.setLive(true, [live(LAST, 112, 6, { closed: true }), live(LAST + N, 113, 7)]);
    env.source.applyLiveCandles();
    expect(env.source.rows.value.slice(-2).map((row) => row.close)).toEqual([112, 113]);
    expect(env.source.rows.value).toHaveLength(11);
  });

  it('asks for the tail instead of appending across a gap', async () => {
    const env = await shownWith(upToNow(10));
    env.setLive(true, [live(LAST + 2 * N, 130, 9)]);
    env.source.applyLiveCandles();
    expect(env.source.rows.value).toHaveLength(10);
    expect(env.fetches.map((entry) => entry.query.limit)).toEqual([5]);
  });

  it('ignores bars more than 10 s old', async () => {
    const env = await shownWith(upToNow(10));
    env.setLive(true, [live(LAST, 140, 9, { ts: NOW_S - 11 })]);
    env.source.applyLiveCandles();
    expect(env.source.rows.value.at(-1)?.close).toBe(100);
  });
});

describe('applyPriceTick', () => {
  it('moves the current bar without live candles', async () => {
    const env = await shownWith(upToNow(3));
    env.source.applyPriceTick({ price: 150, ts: NOW_S - 2 });
    expect(env.source.rows.value.at(-1)).toMatchObject({ close: 150, high: 150, low: 99 });
    env.source.applyPriceTick({ price: 150, ts: NOW_S - 20 });
    env.source.applyPriceTick({ price: 50, ts: NOW_S - 20 });
    expect(env.source.rows.value.at(-1)?.low).toBe(99);
  });

  it('refreshes the tail when the last bar is no longer the current bucket', async () => {
    const env = await shownWith(upToNow(3));
    env.advance(N * 1000);
    env.source.applyPriceTick({ price: 150, ts: NOW_S + N });
    expect(env.fetches.map((entry) => entry.query.limit)).toEqual([5]);
  });
});

describe('saveVeru', () => {
  it('queues the newest 1000 rows and serves a reopened chart from its copy', async () => {
    const env = await shownWith(upToNow(10));
    expect(env.deps.loader.queueSnapshotWrite).toHaveBeenCalledWith(`${env.symbol}:15m`, {
      at: NOW,
      rows: env.source.rows.value,
    });
    // Another chart of the same key draws at once, without a network load.
    const other = new ChartCandleSource(
      env.deps,
      chartView(() => null),
      env.symbol,
      '15m',
    );
    await other.fullLoad();
    expect(other.rows.value).toHaveLength(10);
    expect(env.loads).toHaveLength(1);
  });
});

beforeEach(() => vi.restoreAllMocks());
