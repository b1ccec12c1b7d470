import { describe, expect, it } from 'vitest';
import type { FeedPage, WalletAction } from './kit';
import {
  DEFAULT_FILTERS,
  acceptableContext,
  discoveryInterval,
  discoveryItems,
  feedRefreshDiffers,
  mergeFeed,
  scopeOf,
  unreadBadge,
  type FeedMode,
  type ScopeFields,
} from './screenRules';

const NOW = Date.parse('2026-03-18T12:00:00Z');
const at = (minutesAgo: number) => new Date(NOW - minutesAgo * 60_000).toISOString();
const row = (id: number, minutesAgo: number, extra: Partial<WalletAction> = {}): WalletAction => ({
  id,
  ended_at: at(minutesAgo),
  amount_usd: 1000,
  ...extra,
});
const ids = (rows: readonly WalletAction[]) => rows.map((r) => r.id);
const page = (items: WalletAction[], has_more = false): FeedPage => ({ items, has_more, as_of: at(0) });

describe('discovery back-off', () => {
  it.each([
    [0, 30_000],
    [1, 5_000],
    [2, 10_000],
    [3, 20_000],
    [4, 30_000],
    [9, 30_000],
  ])('after %i failures in a row the next automatic attempt waits %i ms', (failures, wait) => {
    expect(discoveryInterval(failures)).toBe(wait);
  });
});

describe('feed merge', () => {
  const shown = [row(10, 1), row(9, 5), row(8, 9)];
  it.each<
    [
      string,
      FeedMode,
      { refresh: boolean; more: boolean },
      WalletAction[],
      Array<number | string | undefined>,
    ]
  >([
    ['a plain load replaces the list', 'latest', { refresh: false, more: false }, [row(3, 50)], [3]],
    // Latest: merged by id, newest end first, ties by the larger numeric id.
    [
      'latest: two pages merge by time',
      'latest',
      { refresh: false, more: true },
      [row(7, 3), row(6, 20)],
      [10, 7, 9, 8, 6],
    ],
    [
      'latest: equal times order by id',
      'latest',
      { refresh: true, more: false },
      [row(11, 5)],
      [10, 11, 9, 8],
    ],
    // Important: a refresh puts the fresh rows first and the old ones after them.
    [
      'important: refreshed rows first, older rows follow',
      'important',
      { refresh: true, more: false },
      [row(12, 0), row(9, 5)],
      [12, 9, 10, 8],
    ],
    // Important: the next page goes below what was read.
    [
      'important: more appends',
      'important',
      { refresh: false, more: true },
      [row(9, 5), row(4, 60)],
      [10, 9, 8, 4],
    ],
  ])('%s', (_name, mode, flags, incoming, expected) => {
    const merged = mergeFeed({ mode, shown, hasMore: true, page: page(incoming), now: NOW, ...flags });
    expect(ids(merged.rows)).toEqual(expected);
  });

  it('lets the new row win on the same id', () => {
    const merged = mergeFeed({
      mode: 'latest',
      shown,
      hasMore: false,
      page: page([row(9, 5, { amount_usd: 5 })]),
      refresh: true,
      more: false,
      now: NOW,
    });
    expect(merged.rows.find((r) => r.id === 9)?.amount_usd).toBe(5);
  });

  it('keeps at most 180 rows on a refresh, and shown plus new ones for more', () => {
    const many = Array.from({ length: 200 }, (_, i) => row(1000 - i, i));
    const refreshed = mergeFeed({
      mode: 'latest',
      shown: many.slice(0, 170),
      hasMore: true,
      page: page(many.slice(100, 200)),
      refresh: true,
      more: false,
      now: NOW,
    });
    expect(refreshed.rows).toHaveLength(180);
    const more = mergeFeed({
      mode: 'latest',
      shown: many.slice(0, 30),
      hasMore: true,
      page: page([...many.slice(25, 35)]),
      refresh: false,
      more: true,
      now: NOW,
    });
    expect(more.rows).toHaveLength(35);
  });

  it.each([
    // refresh, shown rows, previous has_more, answer has_more → has_more
    [true, 31, true, false, true],
    [true, 30, true, false, false],
    [true, 31, false, false, false],
    [false, 31, true, false, false],
    [false, 1, false, true, true],
  ])(
    'refresh %s with %i rows shown, had more %s, answer more %s → %s',
    (refresh, count, had, answerMore, expected) => {
      const shownRows = Array.from({ length: count }, (_, i) => row(500 - i, i));
      const merged = mergeFeed({
        mode: 'latest',
        shown: shownRows,
        hasMore: had,
        page: page([row(600, 0)], answerMore),
        refresh,
        more: !refresh,
        now: NOW,
      });
      expect(merged.hasMore).toBe(expected);
    },
  );

  it.each([
    ['an empty list takes anything', [], [row(1, 0)], false],
    ['the same rows', [row(2, 1), row(1, 2)], [row(2, 1), row(1, 2)], false],
    ['a new id on top', [row(2, 1), row(1, 2)], [row(3, 0), row(2, 1)], true],
    ['an id at another place', [row(2, 1), row(1, 2)], [row(1, 2), row(2, 1)], true],
    ['a changed row', [row(2, 1)], [row(2, 1, { amount_usd: 7 })], true],
  ])('a refresh is held back: %s → %s', (_name, shownRows, next, held) => {
    expect(feedRefreshDiffers(shownRows, next)).toBe(held);
  });
});

describe('discovery items', () => {
  const identity = { name: 'Desk', status: 'confirmed', review_due_at: '2099-01-01T00:00:00Z' };
  const discovery = {
    clues: [
      { id: 'a', latest_at: at(10), amount_usd: 500, followed_count: 1 },
      { id: 'b', latest_at: at(2), amount_usd: 100, followed_count: 0 },
      { id: 'c', latest_at: at(5), amount_usd: 900, followed_count: 1 },
    ],
    named_actions: [
      {
        id: 7,
        address: `0x${'1'.repeat(40)}`,
        platform: 'hyperliquid',
        symbol: 'BTC',
        side: 'long',
        action: 'open',
        amount_usd: 300,
        ended_at: at(1),
        identity,
        followed: true,
      },
      // Outside the hour: not shown.
      {
        id: 8,
        address: `0x${'2'.repeat(40)}`,
        platform: 'hyperliquid',
        symbol: 'BTC',
        side: 'long',
        action: 'open',
        amount_usd: 300,
        ended_at: at(90),
        identity,
      },
    ],
  };
  it.each([
    ['recent', ['named-action:7', 'clue:b', 'clue:c', 'clue:a']],
    ['amount', ['clue:c', 'clue:a', 'named-action:7', 'clue:b']],
    ['followed', ['named-action:7', 'clue:c', 'clue:a', 'clue:b']],
  ] as const)('sorted by %s', (sort, keys) => {
    expect(discoveryItems(discovery, 60, NOW, '', sort).map((item) => item.key)).toEqual(keys);
  });
});

describe('context restore', () => {
  const fields: ScopeFields = {
    symbol: '',
    window: 60,
    clueSort: 'recent',
    mode: 'important',
    filters: { ...DEFAULT_FILTERS },
    rankSymbol: '',
    rankPlatform: '',
    rank: 'verified',
    days: 30,
  };
  const scope = scopeOf(fields);
  const context = { owner: 7, tab: 'feed', scope, clue: { id: 'c' }, clueScroll: 120, feedScroll: 400 };
  it.each([
    ['its own context', context, 7, scope, true],
    ['another account', context, 8, scope, false],
    ['no account', { ...context, owner: null }, null, scope, false],
    [
      'other filters',
      context,
      7,
      scopeOf({ ...fields, filters: { ...DEFAULT_FILTERS, only_open: true } }),
      false,
    ],
    ['another window', context, 7, scopeOf({ ...fields, window: 240 }), false],
    ['an unknown tab', { ...context, tab: 'home' }, 7, scope, false],
    ['not a context', 'feed', 7, scope, false],
  ])('%s → %s', (_name, value, owner, currentScope, accepted) => {
    const restored = acceptableContext(value, owner, currentScope);
    expect(restored !== null).toBe(accepted);
    if (restored) expect(restored).toMatchObject({ tab: 'feed', clueScroll: 120, feedScroll: 400 });
  });
});

it.each([
  [0, '0'],
  [99, '99'],
  [100, '99+'],
])('the bell shows %i as %s', (total, text) => {
  expect(unreadBadge(total)).toBe(text);
});
