// The smart-money screen's rules as pure functions: which items the discovery panel shows and in
// what order, how long discovery waits after failures, how feed pages merge, and the context the
// shell keeps on its return stack.
import {
  namedActionItems,
  timeMs,
  type Clue,
  type Discovery,
  type FeedPage,
  type NamedAction,
  type WalletAction,
} from './kit';

export type SmartTab = 'feed' | 'rank' | 'follow';
export type ClueSort = 'recent' | 'amount' | 'followed';
export type FeedMode = 'important' | 'latest';

export interface FeedFilters {
  platform: string;
  symbol: string;
  min_amount: number;
  only_verified: boolean;
  only_followed: boolean;
  only_open: boolean;
}

export const DEFAULT_FILTERS: Readonly<FeedFilters> = Object.freeze({
  platform: '',
  symbol: '',
  min_amount: 0,
  only_verified: false,
  only_followed: false,
  only_open: false,
});

export function activeFilterCount(filters: FeedFilters): number {
  return (Object.keys(DEFAULT_FILTERS) as Array<keyof FeedFilters>).filter(
    (name) => filters[name] !== DEFAULT_FILTERS[name],
  ).length;
}

// ---- discovery ---------------------------------------------------------------------------------

export const DISCOVERY_INTERVAL_MS = 30_000;
const DISCOVERY_BACKOFF_MS = 5_000;

// The least time between automatic discovery attempts after `failures` failures in a row:
// 30 s normally, then 5, 10, 20 and at most 30 s.
export function discoveryInterval(failures: number): number {
  if (failures <= 0) return DISCOVERY_INTERVAL_MS;
  return Math.min(DISCOVERY_INTERVAL_MS, DISCOVERY_BACKOFF_MS * 2 ** Math.min(failures - 1, 3));
}

export type DiscoveryItem =
  | { kind: 'clue'; key: string; clue: Clue; latest: number; amount: number; followed: number }
  | { kind: 'action'; key: string; action: NamedAction; latest: number; amount: number; followed: number };

const numberOf = (value: unknown): number => {
  const n = typeof value === 'number' ? value : typeof value === 'string' ? Number(value) : NaN;
  return Number.isFinite(n) ? n : 0;
};

const orZero = (value: number) => (Number.isFinite(value) ? value : 0);

export function discoveryItems(
  discovery: Discovery | undefined,
  windowMin: number,
  now: number,
  symbol: string,
  sort: ClueSort,
): DiscoveryItem[] {
  if (!discovery) return [];
  const items: DiscoveryItem[] = [];
  for (const clue of Array.isArray(discovery.clues) ? discovery.clues : []) {
    if (!clue || typeof clue !== 'object') continue;
    items.push({
      kind: 'clue',
      key: `clue:${String(clue.id)}`,
      clue,
      latest: orZero(timeMs(clue.latest_at)),
      amount: numberOf(clue.amount_usd),
      followed: numberOf(clue.followed_count),
    });
  }
  const named = Array.isArray(discovery.named_actions) ? discovery.named_actions : [];
  const byId = new Map(named.filter((a) => a && typeof a === 'object').map((a) => [String(a.id), a]));
  for (const item of namedActionItems(named, windowMin, now, symbol || undefined)) {
    const action = byId.get(item.id.slice('named-action:'.length));
    if (!action) continue;
    items.push({
      kind: 'action',
      key: item.id,
      action,
      latest: orZero(timeMs(item.latest_at)),
      amount: item.amount_usd,
      followed: item.followed_count,
    });
  }
  const compare: Record<ClueSort, (a: DiscoveryItem, b: DiscoveryItem) => number> = {
    amount: (a, b) => b.amount - a.amount,
    followed: (a, b) => b.followed - a.followed || b.latest - a.latest,
    recent: (a, b) => b.latest - a.latest,
  };
  return items.sort(compare[sort]);
}

// Whether a discovery answer shows something else than the one on screen.
export function discoveryChanged(shown: Discovery | undefined, next: Discovery): boolean {
  if (!shown) return true;
  return (
    JSON.stringify([shown.clues ?? [], shown.named_actions ?? []]) !==
    JSON.stringify([next.clues ?? [], next.named_actions ?? []])
  );
}

export function isEmptyDiscovery(discovery: Discovery | undefined): boolean {
  return !discovery || ((discovery.clues?.length ?? 0) === 0 && (discovery.named_actions?.length ?? 0) === 0);
}

export function newClueCount(shown: Discovery | undefined, next: Discovery): number {
  const known = new Set((shown?.clues ?? []).map((clue) => String(clue?.id)));
  return (next.clues ?? []).filter((clue) => !known.has(String(clue?.id))).length;
}

// ---- feed --------------------------------------------------------------------------------------

const FEED_PAGE = 30;
const REFRESH_KEEP = 180;

const idOf = (row: WalletAction) => String(row.id);

export function newRowCount(shown: readonly WalletAction[], next: readonly WalletAction[]): number {
  const known = new Set(shown.map(idOf));
  return next.filter((row) => !known.has(idOf(row))).length;
}

// Whether a refreshed first page would move what the user reads: an id at another place, a new
// id, or a changed row.
export function feedRefreshDiffers(shown: readonly WalletAction[], next: readonly WalletAction[]): boolean {
  if (shown.length === 0) return false;
  return next.some((row, index) => {
    const there = shown[index];
    return !there || idOf(there) !== idOf(row) || JSON.stringify(there) !== JSON.stringify(row);
  });
}

function numericId(row: WalletAction): number {
  const n = Number(row.id);
  return Number.isFinite(n) ? n : 0;
}

export interface FeedMergeInput {
  mode: FeedMode;
  shown: readonly WalletAction[];
  hasMore: boolean;
  page: FeedPage;
  refresh: boolean;
  more: boolean;
  now: number;
}

export interface FeedState {
  rows: WalletAction[];
  hasMore: boolean;
  asOf: number;
}

export function mergeFeed({ mode, shown, hasMore, page, refresh, more, now }: FeedMergeInput): FeedState {
  const incoming = (Array.isArray(page.items) ? page.items : []).filter(
    (row): row is WalletAction => !!row && typeof row === 'object',
  );
  const asOfAnswer = timeMs(page.as_of);
  const asOf = Number.isFinite(asOfAnswer) ? asOfAnswer : now;
  const answerMore = page.has_more === true;
  if (!refresh && !more) return { rows: incoming, hasMore: answerMore, asOf };
  const limit = more ? shown.length + newRowCount(shown, incoming) : Math.max(REFRESH_KEEP, shown.length);
  const fresh = new Map(incoming.map((row) => [idOf(row), row]));
  let rows: WalletAction[];
  if (mode === 'latest') {
    const merged = new Map(shown.map((row) => [idOf(row), row]));
    for (const [id, row] of fresh) merged.set(id, row);
    rows = [...merged.values()].sort(
      (a, b) => orZero(timeMs(b.ended_at)) - orZero(timeMs(a.ended_at)) || numericId(b) - numericId(a),
    );
  } else if (more) {
    // The next page goes below what the user has read; rows already shown are updated in place.
    const known = new Set(shown.map(idOf));
    rows = [
      ...shown.map((row) => fresh.get(idOf(row)) ?? row),
      ...incoming.filter((row) => !known.has(idOf(row))),
    ];
  } else {
    rows = [...incoming, ...shown.filter((row) => !fresh.has(idOf(row)))];
  }
  return {
    rows: rows.slice(0, limit),
    hasMore: (refresh && shown.length > FEED_PAGE && hasMore) || answerMore,
    asOf,
  };
}

// ---- context for the shell's return stack ------------------------------------------------------

export interface ScopeFields {
  symbol: string;
  window: number;
  clueSort: ClueSort;
  mode: FeedMode;
  filters: FeedFilters;
  rankSymbol: string;
  rankPlatform: string;
  rank: 'verified' | 'all';
  days: number;
}

export interface SmartContext {
  owner: number | string | null;
  tab: SmartTab;
  scope: string;
  clue: Clue | null;
  clueScroll: number;
  feedScroll: number;
}

export function scopeOf(fields: ScopeFields): string {
  const { symbol, window, clueSort, mode, filters, rankSymbol, rankPlatform, rank, days } = fields;
  return JSON.stringify([symbol, window, clueSort, mode, filters, rankSymbol, rankPlatform, rank, days]);
}

const TABS: ReadonlySet<unknown> = new Set(['feed', 'rank', 'follow']);

// A context the screen may take back: one of its own, for the same account and an equal scope.
export function acceptableContext(
  context: unknown,
  owner: number | string | null,
  scope: string,
): SmartContext | null {
  if (!context || typeof context !== 'object') return null;
  const value = context as Partial<SmartContext>;
  if (value.owner !== owner || owner === null || value.scope !== scope || !TABS.has(value.tab)) return null;
  return {
    owner,
    tab: value.tab as SmartTab,
    scope,
    clue: value.clue && typeof value.clue === 'object' ? value.clue : null,
    clueScroll: Number.isFinite(value.clueScroll) ? Number(value.clueScroll) : 0,
    feedScroll: Number.isFinite(value.feedScroll) ? Number(value.feedScroll) : 0,
  };
}

export function unreadBadge(total: number): string {
  return total > 99 ? '99+' : String(total);
}
