import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const composites = vi.hoisted(() => new Map<string, unknown>());
const reads = vi.hoisted(() => ({ paths: [] as string[], fail: new Set<string>() }));

vi.mock('../dashboard/publicDashboard', () => ({ dashboardValue: (name: string) => composites.get(name) }));
vi.mock('../../core/cache/publicViews', () => ({
  peekPublicVeru: () => undefined,
  fetchPublicVeru: async (path: string) => {
    reads.paths.push(path);
    if (reads.fail.has(path)) throw new Error('down');
    return { items: [] };
  },
}));

import { ARCHIVE_PATH, CRYPTO_PATH, MACRO_PATH, MarketNews } from './marketNews';

const NOW = Date.parse('2026-03-18T13:47:00Z');
const news = (id: string, ago = 0) => ({
  id,
  title: id,
  url: `https://x.example.org/${id}`,
  published_ms: NOW - ago,
});
const dashboard = (detail: unknown) => window.dispatchEvent(new CustomEvent('qv:dashboard', { detail }));
const settle = () => vi.advanceTimersByTimeAsync(0);

describe('MarketNews', () => {
  let screen: MarketNews;
  beforeEach(() => {
    vi.useFakeTimers({ now: NOW });
    localStorage.clear();
    composites.clear();
    reads.paths.length = 0;
    reads.fail.clear();
    screen = new MarketNews();
  });
  afterEach(() => {
    screen.dispose();
    vi.useRealTimers();
  });

  it('takes the dashboard’s news and feeds composites while active', async () => {
    composites.set('news', {
      crypto: { items: [news('c1'), news('c2')] },
      archive: { items: [news('a1'), news('a2', 60_000)], next_cursor: 'k', has_more: true },
      macro: {
        items: [
          {
            id: 'm',
            title: '美国CPI年率',
            status: 'scheduled',
            release_at: new Date(NOW + 1_800_000).toISOString(),
          },
        ],
      },
    });
    composites.set('feeds', {
      liquidations: {
        items: [
          { id: 'l1', symbol: 'BTCUSDT', side: 'long', notional_usd: 2e6, ts_ms: NOW - 60_000 },
          { id: 'l2', symbol: 'BTCUSDT', side: 'long', notional_usd: 999_999, ts_ms: NOW },
        ],
      },
    });
    dashboard({ channels: ['news'] });
    expect(screen.crypto.value).toEqual([]); // inactive: ignored
    screen.setActive(true);
    dashboard({ channels: ['smart', 'ranks'] });
    expect(screen.crypto.value).toEqual([]); // names none of ours
    dashboard({ delayed: false, channels: ['feeds'] });
    expect(screen.crypto.value.map((item) => item.id)).toEqual(['c1', 'c2']);
    expect(screen.latest.value.map((item) => item.id)).toEqual(['a1', 'a2']);
    expect(screen.macro.value.map((event) => event.id)).toEqual(['m']);
    expect(screen.archive.value).toMatchObject({ nextCursor: 'k', hasMore: true });
    expect(screen.liquidations.value.map((row) => row.id)).toEqual(['l1']);
    expect(screen.highlights.value.map((item) => item.id)).toEqual([
      'macro:m',
      'liquidation:l1',
      'news:c1',
      'news:c2',
    ]);
    expect(JSON.parse(localStorage.getItem('qv_c_news_crypto') ?? '{}').data).toHaveLength(2);
    // An event without channel names counts.
    composites.set('news', { crypto: { items: [news('c3')] } });
    dashboard({});
    expect(screen.crypto.value.map((item) => item.id)).toEqual(['c3']);
    expect(screen.latest.value.map((item) => item.id)).toEqual(['a1', 'a2']); // not a list: kept
  });

  it('draws the stored lists at creation', () => {
    localStorage.setItem(
      'qv_c_news_crypto',
      JSON.stringify({ ts: NOW - 6 * 86_400_000, data: [news('old')] }),
    );
    localStorage.setItem(
      'qv_c_news_macro',
      JSON.stringify({ ts: NOW - 8 * 86_400_000, data: [{ id: 'gone' }] }),
    );
    const stored = new MarketNews();
    expect(stored.crypto.value.map((item) => item.id)).toEqual(['old']);
    expect(stored.macro.value).toEqual([]);
  });

  it('refreshes on activation, every 30 s and when forced, at most every 10 s, only while visible', async () => {
    screen.setActive(true);
    await settle();
    expect(reads.paths).toEqual([CRYPTO_PATH, ARCHIVE_PATH, MACRO_PATH]);
    screen.refresh();
    expect(reads.paths).toHaveLength(3);
    screen.refresh(true);
    await settle();
    expect(reads.paths).toHaveLength(6);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(reads.paths).toHaveLength(9);
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    await vi.advanceTimersByTimeAsync(30_000);
    expect(reads.paths).toHaveLength(9);
    visibility.mockRestore();
    screen.setActive(false);
    await vi.advanceTimersByTimeAsync(60_000);
    screen.refresh(true);
    expect(reads.paths).toHaveLength(9);
  });

  it('reports a failing source and keeps its list', async () => {
    composites.set('news', { crypto: { items: [news('kept')] } });
    screen.setActive(true);
    await settle();
    dashboard({ channels: ['news'] });
    reads.fail.add(CRYPTO_PATH);
    screen.refresh(true);
    await settle();
    expect(screen.anyError.value).toBe(true);
    expect(screen.crypto.value.map((item) => item.id)).toEqual(['kept']);
  });

  it('renews its clock every 10 s while active and visible', async () => {
    screen.setActive(true);
    const start = screen.clock.value;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(screen.clock.value).toBe(start + 10_000);
    screen.setActive(false);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(screen.clock.value).toBe(start + 10_000);
  });
});
