// The smart-money request paths (after "/v1/smart-money/") and their classes. One builder per
// endpoint, so that every reader and writer of a cache entry names it the same way.
import { walletKey } from './addresses';

const PUBLIC_PREFIXES = [
  'onchain/',
  'exchange-stats/',
  'market-context/',
  'leaderboard?',
  'group-actions?',
  'ticker?',
  'consensus/',
];

export type PathClass = 'public' | 'follow' | 'private';

export function pathClass(path: string): PathClass {
  if (PUBLIC_PREFIXES.some((prefix) => path.startsWith(prefix))) return 'public';
  if (path === 'subs' || path === 'overview' || path.startsWith('discover?')) return 'follow';
  return 'private';
}

const enc = encodeURIComponent;

type QueryValue = string | number | boolean | null | undefined;

// name=value pairs in the given order, leaving out missing and empty values.
function query(pairs: ReadonlyArray<readonly [string, QueryValue]>): string {
  return pairs
    .filter(([, value]) => value !== undefined && value !== null && value !== '')
    .map(([name, value]) => `${name}=${enc(String(value))}`)
    .join('&');
}

function sortedQuery(params: Record<string, QueryValue>): string {
  return query(Object.entries(params).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
}

// An empty symbol is left out, so that every reader of the whole market shares one entry.
export function discoverPath(windowMin = 60, symbol?: string): string {
  return `discover?${query([
    ['window_min', windowMin],
    ['symbol', symbol],
  ])}`;
}

export interface FeedParams {
  sort?: 'important' | 'latest';
  offset?: number;
  platform?: string;
  symbol?: string;
  min_amount?: number;
  only_verified?: boolean;
  only_followed?: boolean;
  only_open?: boolean;
}

export const FEED_LIMIT = 30;

export function feedPath(params: FeedParams = {}): string {
  return `feed?${sortedQuery({
    sort: params.sort ?? 'important',
    limit: FEED_LIMIT,
    paged: true,
    offset: params.offset,
    platform: params.platform,
    symbol: params.symbol,
    min_amount: params.min_amount ?? 0,
    only_verified: params.only_verified ?? false,
    only_followed: params.only_followed ?? false,
    only_open: params.only_open ?? false,
  })}`;
}

export type RankTab = 'verified' | 'all';

// The unpaged leaderboard (the form the public dashboard also serves).
export function leaderboardPath(tab: RankTab = 'verified', limit = 30, days = 30): string {
  return `leaderboard?${query([
    ['tab', tab],
    ['limit', limit],
    ['days', days],
  ])}`;
}

export function rankPagePath(
  tab: RankTab = 'verified',
  days = 30,
  platform?: string,
  symbol?: string,
  cursor?: string,
): string {
  return `leaderboard?${sortedQuery({ tab, limit: 30, days, paged: true, platform, symbol, cursor })}`;
}

export const walletLookupPath = (address: string, platform?: string) =>
  `wallets/lookup?${query([
    ['address', walletKey(address)],
    ['platform', platform],
  ])}`;

export const walletDetailPath = (address: string, platform = 'hyperliquid', days = 30) =>
  `wallets/${enc(walletKey(address))}?${query([
    ['platform', platform],
    ['days', days],
  ])}`;

export const coinIntelPath = (base: string, windowMin = 60) => `coins/${enc(base)}?window_min=${windowMin}`;
export const exchangeStatsPath = (symbol: string, period = '1h') =>
  `exchange-stats/${enc(symbol)}?period=${enc(period)}`;
export const onchainPath = (base: string, chain?: string) =>
  `onchain/${enc(base)}${chain ? `?chain=${enc(chain)}` : ''}`;
export const marketContextPath = (symbol: string) => `market-context/${enc(symbol)}`;
export const groupActionsPath = (windowMin = 60) => `group-actions?window_min=${windowMin}`;
export const tickerPath = (limit = 3) => `ticker?limit=${limit}`;
export const consensusPath = (id: string | number) => `consensus/${enc(String(id))}`;
export const identityPath = (id: string | number) => `identities/${enc(String(id))}`;
export const subPath = (id: string | number) => `subs/${enc(String(id))}`;

export const SUBS_PATH = 'subs';
export const SEEN_PATH = 'subs/seen';
export const DEFAULT_DISCOVER_PATH = discoverPath(60);
export const DEFAULT_FEED_PATH = feedPath({ sort: 'important' });
export const DEFAULT_RANK_PATH = leaderboardPath();

// The values the public dashboard may hand over, by path.
export const PREPARED_PATHS: ReadonlySet<string> = new Set([
  discoverPath(60),
  discoverPath(240),
  discoverPath(1440),
  leaderboardPath(),
  feedPath({ sort: 'important' }),
  feedPath({ sort: 'latest' }),
]);

// The answers that get the shorter 8 s deadline.
export function hasShortDeadline(path: string): boolean {
  return (
    path === SUBS_PATH || ['discover?', 'feed?', 'leaderboard?'].some((prefix) => path.startsWith(prefix))
  );
}
