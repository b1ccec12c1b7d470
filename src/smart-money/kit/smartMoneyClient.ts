// The smart-money client: every "/v1/smart-money/" request goes through it. Answers are cached per
// account (memory, and a persisted copy for a fast first frame), equal requests share one answer,
// failing requests back off, and writes invalidate what they may have changed. Every answer is
// checked against the view generation, the account and the path's class before it is kept, so an
// answer that arrives after a sign-out, an account change or an invalidation is dropped.
import { dispatchAppEvent, listen } from '../../core/appEvents';
import type { RequestOptions } from '../../core/api/serviceClient';
import { isPlainRecord } from '../../core/cache/localStore';
import { RetryGate } from '../../core/cache/retryGate';
import { timeMs } from '../../core/util/localTime';
import { isWalletOnPlatform, walletKey, walletPlatformOf } from './addresses';
import { ACCOUNT_CHANGED, VIEW_CHANGED, droppedError } from './dropped';
import { HomeInsightsStore } from './homeInsights';
import { contextOf, foldMarketContext } from './marketContext';
import { PersistedSmartCache, type TimedStore } from './persistedCache';
import {
  DEFAULT_DISCOVER_PATH,
  DEFAULT_FEED_PATH,
  DEFAULT_RANK_PATH,
  PREPARED_PATHS,
  SEEN_PATH,
  SUBS_PATH,
  coinIntelPath,
  consensusPath,
  discoverPath,
  exchangeStatsPath,
  feedPath,
  groupActionsPath,
  hasShortDeadline,
  identityPath,
  leaderboardPath,
  marketContextPath,
  onchainPath,
  pathClass,
  rankPagePath,
  subPath,
  tickerPath,
  walletDetailPath,
  walletLookupPath,
  type FeedParams,
  type RankTab,
} from './paths';
import type { Discovery, FeedPage, LeaderboardPage, WalletFollow } from './records';

export const API_PREFIX = '/v1/smart-money/';
export const INVALID_ADDRESS = '请输入完整的钱包地址';
const MEMORY_ENTRIES = 64;
const NOTED_FETCHES = 128;
const PREPARED_REUSE_MS = 40_000;
const FETCHED_REUSE_MS = 5_000;
const COLLECTING_REUSE_MS = 1_000;
const SHORT_TIMEOUT_MS = 8_000;
const DEFAULT_MIN_AMOUNT = 10_000;

export interface SmartMoneyDeps {
  request<T>(path: string, options: RequestOptions): Promise<T>;
  ownerEmail(): string | null;
  currentToken(): string | null;
  now(): number;
  store: TimedStore;
  gate: RetryGate;
}

export type GetOptions = Pick<RequestOptions, 'signal' | 'priority'>;

export interface PrefetchOptions {
  priority?: 'high' | 'low';
  parallel?: boolean;
  canContinue?: () => boolean;
}

interface Owner {
  key: string;
  email: string;
}

interface MemoryEntry {
  value: unknown;
  at: number;
  prepared: boolean;
}

type Scope = 'follow' | 'private';

// Paths an invalidation of the scope touches: the follow-scoped ones, or every non-public one.
function touchedBy(scope: Scope): (path: string) => boolean {
  return scope === 'follow' ? (path) => pathClass(path) === 'follow' : (path) => pathClass(path) !== 'public';
}

function ageWithin(at: number, now: number, limit: number): boolean {
  const age = now - at;
  return age >= 0 && age < limit;
}

// On-chain answers are re-read after a second while the service is still collecting them.
function reuseWindow(path: string, value: unknown): number {
  const collecting =
    path.startsWith('onchain/') &&
    isPlainRecord(value) &&
    (value.status === 'collecting' || value.status === 'queued');
  return collecting ? COLLECTING_REUSE_MS : FETCHED_REUSE_MS;
}

function followedWalletIds(subs: unknown): Set<string> {
  const ids = new Set<string>();
  if (!Array.isArray(subs)) return ids;
  for (const follow of subs) {
    if (!isPlainRecord(follow)) continue;
    const wallet = isPlainRecord(follow.wallet) ? follow.wallet : {};
    const id = follow.wallet_id ?? wallet.id;
    if (id !== undefined && id !== null) ids.add(String(id));
  }
  return ids;
}

// A prepared discovery carries no account: the account's follow state is laid over it.
function withFollowState(value: Record<string, unknown>, subs: unknown, current: unknown): Discovery {
  const ids = followedWalletIds(subs);
  const isFollowed = (record: Record<string, unknown>) =>
    record.wallet_id !== undefined && record.wallet_id !== null && ids.has(String(record.wallet_id));
  const clues = Array.isArray(value.clues)
    ? value.clues.filter(isPlainRecord).map((clue) => {
        const members = Array.isArray(clue.members)
          ? clue.members
              .filter(isPlainRecord)
              .map((member): Record<string, unknown> => ({ ...member, followed: isFollowed(member) }))
          : [];
        const followedAddresses = new Set<string>();
        for (const member of members) {
          if (member.followed && typeof member.address === 'string')
            followedAddresses.add(walletKey(member.address));
        }
        return { ...clue, members, followed_count: followedAddresses.size };
      })
    : [];
  const named = Array.isArray(value.named_actions)
    ? value.named_actions.filter(isPlainRecord).map((action) => ({ ...action, followed: isFollowed(action) }))
    : [];
  const unread = isPlainRecord(current) && typeof current.unread === 'number' ? current.unread : 0;
  return { ...value, clues, named_actions: named, unread } as Discovery;
}

export class SmartMoneyClient {
  private readonly persisted: PersistedSmartCache;
  private readonly homeInsights: HomeInsightsStore;
  private memoryOwner: string | null = null;
  // Least recently used first.
  private readonly memory = new Map<string, MemoryEntry>();
  // Request key → path and time of the last successful fetch; oldest first.
  private readonly fetched = new Map<string, { path: string; at: number }>();
  private readonly inFlight = new Map<string, { path: string; promise: Promise<unknown> }>();
  private viewGeneration = 0;
  private privateGeneration = 0;
  private followGeneration = 0;
  private readonly stopListening: () => void;

  constructor(private readonly deps: SmartMoneyDeps) {
    this.persisted = new PersistedSmartCache(deps.store);
    this.homeInsights = new HomeInsightsStore({
      request: (path, options) => deps.request(path, options),
      ownerKey: () => this.owner()?.key ?? null,
      now: () => deps.now(),
    });
    this.stopListening =
      typeof window === 'undefined' ? () => {} : listen(window, 'qv:unauth', () => this.signedOut());
  }

  dispose(): void {
    this.stopListening();
  }

  private owner(): Owner | null {
    const email = this.deps.ownerEmail();
    const token = this.deps.currentToken();
    return email && token ? { key: `${email}:${token}`, email } : null;
  }

  private classPart(path: string): string {
    const kind = pathClass(path);
    if (kind === 'public') return 'public';
    return `${this.privateGeneration}:${kind === 'follow' ? this.followGeneration : 0}`;
  }

  private requestKey(path: string, owner: Owner): string {
    return `${this.viewGeneration}:${owner.key}:${this.classPart(path)}:${path}`;
  }

  // The account's memory; another account's entries are dropped on first sight.
  private memoryOf(owner: Owner): Map<string, MemoryEntry> {
    if (this.memoryOwner !== owner.key) {
      this.memory.clear();
      this.memoryOwner = owner.key;
    }
    return this.memory;
  }

  private remember(owner: Owner, path: string, entry: MemoryEntry): void {
    const memory = this.memoryOf(owner);
    memory.delete(path);
    memory.set(path, entry);
    while (memory.size > MEMORY_ENTRIES) memory.delete(memory.keys().next().value as string);
  }

  // The memory entry, else the persisted copy brought into memory with its stored time.
  private entry(owner: Owner, path: string): MemoryEntry | undefined {
    const hit = this.memoryOf(owner).get(path);
    if (hit) {
      this.remember(owner, path, hit);
      return hit;
    }
    const stored = this.persisted.read(owner.email, path);
    if (!stored) return undefined;
    const entry = { value: stored.data, at: stored.ts, prepared: false };
    this.remember(owner, path, entry);
    return entry;
  }

  private valueOf(owner: Owner, path: string, entry: MemoryEntry): unknown {
    const value = entry.value;
    if (!path.startsWith('exchange-stats/') || !isPlainRecord(value) || typeof value.symbol !== 'string')
      return value;
    return foldMarketContext(value, this.entry(owner, marketContextPath(value.symbol))?.value);
  }

  private keep(owner: Owner, path: string, value: unknown): void {
    this.remember(owner, path, { value, at: this.deps.now(), prepared: false });
    this.persisted.write(owner.email, path, value);
  }

  private noteFetch(key: string, path: string): void {
    this.fetched.delete(key);
    this.fetched.set(key, { path, at: this.deps.now() });
    while (this.fetched.size > NOTED_FETCHES) this.fetched.delete(this.fetched.keys().next().value as string);
  }

  // The cached value of path for the signed-in account, or undefined.
  cached<T = unknown>(path: string): T | undefined {
    const owner = this.owner();
    if (!owner) return undefined;
    const entry = this.entry(owner, path);
    return entry ? (this.valueOf(owner, path, entry) as T) : undefined;
  }

  // When the memory entry of path was made (ms), or undefined.
  cachedAt(path: string): number | undefined {
    const owner = this.owner();
    return owner ? this.entry(owner, path)?.at : undefined;
  }

  get<T = unknown>(path: string, options: GetOptions = {}): Promise<T> {
    const owner = this.owner();
    if (!owner) return Promise.reject(droppedError(ACCOUNT_CHANGED));
    const key = this.requestKey(path, owner);
    const running = this.inFlight.get(key);
    if (running) return running.promise as Promise<T>;
    const entry = this.entry(owner, path);
    if (entry) {
      const now = this.deps.now();
      const fetchedAt = this.fetched.get(key)?.at;
      if (
        (entry.prepared && ageWithin(entry.at, now, PREPARED_REUSE_MS)) ||
        (fetchedAt !== undefined && ageWithin(fetchedAt, now, reuseWindow(path, entry.value)))
      )
        return Promise.resolve(this.valueOf(owner, path, entry) as T);
    }
    const blocked = this.deps.gate.blocked(key);
    if (blocked !== undefined) return Promise.reject(blocked);
    const promise = this.fetch<T>(path, key, owner, options);
    this.inFlight.set(key, { path, promise });
    const settled = () => {
      if (this.inFlight.get(key)?.promise === promise) this.inFlight.delete(key);
    };
    promise.then(settled, settled);
    return promise;
  }

  private async fetch<T>(path: string, key: string, owner: Owner, options: GetOptions): Promise<T> {
    const view = this.viewGeneration;
    const classPart = this.classPart(path);
    const timeout = hasShortDeadline(path) ? { timeout: SHORT_TIMEOUT_MS } : {};
    let answer: unknown;
    try {
      answer = await this.deps.request<unknown>(API_PREFIX + path, { ...options, ...timeout, auth: true });
    } catch (error) {
      if (this.viewGeneration === view && this.owner()?.key === owner.key) this.deps.gate.fail(key, error);
      throw error;
    }
    if (this.viewGeneration !== view || this.owner()?.key !== owner.key || this.classPart(path) !== classPart)
      throw droppedError(VIEW_CHANGED);
    this.deps.gate.success(key);
    if (path.startsWith('exchange-stats/') && isPlainRecord(answer) && typeof answer.symbol === 'string') {
      const contextPath = marketContextPath(answer.symbol);
      answer = foldMarketContext(answer, this.entry(owner, contextPath)?.value);
      const context = contextOf(answer);
      if (context) this.keep(owner, contextPath, context);
    }
    this.keep(owner, path, answer);
    this.noteFetch(key, path);
    return answer as T;
  }

  // Named readers: each a shared, cached read of its path, or the cached value alone.
  discover(windowMin = 60, symbol?: string, options?: GetOptions) {
    return this.get<Discovery>(discoverPath(windowMin, symbol), options);
  }
  cachedDiscovery(windowMin = 60, symbol?: string) {
    return this.cached<Discovery>(discoverPath(windowMin, symbol));
  }
  feed(params: FeedParams = {}, options?: GetOptions) {
    return this.get<FeedPage>(feedPath(params), options);
  }
  cachedFeed(params: FeedParams = {}) {
    return this.cached<FeedPage>(feedPath(params));
  }
  leaderboard(tab: RankTab = 'verified', limit = 30, days = 30, options?: GetOptions) {
    return this.get<LeaderboardPage>(leaderboardPath(tab, limit, days), options);
  }
  cachedRank() {
    return this.cached<LeaderboardPage>(DEFAULT_RANK_PATH);
  }
  cachedRankAt() {
    return this.cachedAt(DEFAULT_RANK_PATH);
  }
  rankPage(
    tab?: RankTab,
    days?: number,
    platform?: string,
    symbol?: string,
    cursor?: string,
    options?: GetOptions,
  ) {
    return this.get<LeaderboardPage>(rankPagePath(tab, days, platform, symbol, cursor), options);
  }
  cachedRankPage(tab?: RankTab, days?: number, platform?: string, symbol?: string, cursor?: string) {
    return this.cached<LeaderboardPage>(rankPagePath(tab, days, platform, symbol, cursor));
  }
  subs(options?: GetOptions) {
    return this.get<WalletFollow[]>(SUBS_PATH, options);
  }
  walletLookup(address: string, platform?: string, options?: GetOptions) {
    return this.get<{ in_db?: boolean; address?: string; platform?: string }>(
      walletLookupPath(address, platform),
      options,
    );
  }
  walletDetail(address: string, platform = 'hyperliquid', days = 30, options?: GetOptions) {
    return this.get<Record<string, unknown>>(walletDetailPath(address, platform, days), options);
  }
  cachedDetail(address: string, platform = 'hyperliquid', days = 30) {
    return this.cached<Record<string, unknown>>(walletDetailPath(address, platform, days));
  }
  coinIntel(base: string, windowMin = 60, options?: GetOptions) {
    return this.get<Record<string, unknown>>(coinIntelPath(base, windowMin), options);
  }
  cachedCoinIntel(base: string, windowMin = 60) {
    return this.cached<Record<string, unknown>>(coinIntelPath(base, windowMin));
  }
  exchangeStats(symbol: string, period = '1h', options?: GetOptions) {
    return this.get<Record<string, unknown>>(exchangeStatsPath(symbol, period), options);
  }
  cachedExchangeStats(symbol: string, period = '1h') {
    return this.cached<Record<string, unknown>>(exchangeStatsPath(symbol, period));
  }
  onchain(base: string, chain?: string, options?: GetOptions) {
    return this.get<Record<string, unknown>>(onchainPath(base, chain), options);
  }
  overview(options?: GetOptions) {
    return this.get<Record<string, unknown>>('overview', options);
  }
  coverage(options?: GetOptions) {
    return this.get<Record<string, unknown>>('coverage', options);
  }
  groupActions(windowMin = 60, options?: GetOptions) {
    return this.get<Record<string, unknown>>(groupActionsPath(windowMin), options);
  }
  ticker(limit = 3, options?: GetOptions) {
    return this.get<Record<string, unknown>>(tickerPath(limit), options);
  }
  consensusDetail(id: string | number, options?: GetOptions) {
    return this.get<Record<string, unknown>>(consensusPath(id), options);
  }
  // An identity is edited by hand and read when the user opens it: never cached.
  identity(id: string | number, options?: GetOptions) {
    return this.deps.request<Record<string, unknown>>(API_PREFIX + identityPath(id), {
      ...options,
      auth: true,
    });
  }

  // Forgets what a write may have changed: the follow-scoped paths, or every non-public one.
  private invalidate(scope: Scope): void {
    this.deps.gate.clear();
    if (scope === 'follow') this.followGeneration += 1;
    else this.privateGeneration += 1;
    const touched = touchedBy(scope);
    for (const path of [...this.memory.keys()]) if (touched(path)) this.memory.delete(path);
    for (const [key, note] of [...this.fetched]) if (touched(note.path)) this.fetched.delete(key);
    for (const [key, running] of [...this.inFlight]) if (touched(running.path)) this.inFlight.delete(key);
    const owner = this.owner();
    if (owner) this.persisted.remove(owner.email, touched);
  }

  // Sign-out: nothing of the account survives in memory (its persisted copies go with the
  // account's local data).
  private signedOut(): void {
    this.viewGeneration += 1;
    this.privateGeneration += 1;
    this.followGeneration += 1;
    this.memory.clear();
    this.memoryOwner = null;
    this.fetched.clear();
    this.inFlight.clear();
    this.deps.gate.clear();
    this.homeInsights.clear();
  }

  private async mutate<T>(path: string, method: string, body?: unknown): Promise<T> {
    const owner = this.owner();
    if (!owner) throw droppedError(ACCOUNT_CHANGED);
    const answer = await this.deps.request<T>(API_PREFIX + path, {
      method,
      auth: true,
      ...(body === undefined ? {} : { body }),
    });
    if (this.owner()?.key !== owner.key) throw droppedError(ACCOUNT_CHANGED);
    this.invalidate(path === SEEN_PATH ? 'follow' : 'private');
    dispatchAppEvent('qv:smart-subscriptions');
    return answer;
  }

  addSub(address: string, minAmount = DEFAULT_MIN_AMOUNT, platform?: string): Promise<WalletFollow> {
    const valid =
      platform === undefined ? walletPlatformOf(address) !== 'none' : isWalletOnPlatform(platform, address);
    if (!valid) return Promise.reject(new Error(INVALID_ADDRESS));
    if (!Number.isFinite(minAmount) || minAmount < 0) return Promise.reject(new RangeError('min amount'));
    const body: Record<string, unknown> = { address: walletKey(address), min_amount_usd: minAmount };
    if (platform !== undefined) body.platform = platform;
    return this.mutate(SUBS_PATH, 'POST', body);
  }

  patchSub(
    id: string | number,
    fields: { min_amount_usd?: number; in_app_enabled?: boolean; notify_kinds?: string[] },
  ): Promise<unknown> {
    return this.mutate(subPath(id), 'PATCH', fields);
  }

  delSub(id: string | number): Promise<unknown> {
    return this.mutate(subPath(id), 'DELETE');
  }

  // Marks a wallet's actions read up to the wallet detail's read cursor (sent as it is).
  seen(cursor: unknown): Promise<unknown> {
    if (cursor === undefined) return Promise.reject(new TypeError('read cursor missing'));
    return this.mutate(SEEN_PATH, 'POST', cursor);
  }

  // A value the public dashboard delivered for one of its paths: kept in memory only, marked
  // prepared, unless the cached one is newer. Answers whether it was taken.
  acceptPrepared(path: string, value: unknown): boolean {
    const owner = this.owner();
    if (!owner || !PREPARED_PATHS.has(path) || !isPlainRecord(value)) return false;
    const current = this.entry(owner, path)?.value;
    if (isPlainRecord(current)) {
      const currentAt = timeMs(current.as_of);
      if (Number.isFinite(currentAt) && !(timeMs(value.as_of) >= currentAt)) return false;
    }
    const prepared = path.startsWith('discover?')
      ? withFollowState(value, this.entry(owner, SUBS_PATH)?.value, current)
      : value;
    this.remember(owner, path, { value: prepared, at: this.deps.now(), prepared: true });
    return true;
  }

  // Warms the smart-money screen's first views: discovery, the default feed, the follow list and
  // the verified leaderboard, one after the other (or all at once); failures are left for the
  // screen to meet.
  async prefetch({
    priority = 'low',
    parallel = false,
    canContinue = () => true,
  }: PrefetchOptions = {}): Promise<void> {
    const owner = this.owner();
    if (!owner) return;
    const view = this.viewGeneration;
    const paths = [DEFAULT_DISCOVER_PATH, DEFAULT_FEED_PATH, SUBS_PATH, DEFAULT_RANK_PATH];
    const warm = (path: string) =>
      this.get(path, { priority }).then(
        () => undefined,
        () => undefined,
      );
    if (parallel) {
      await Promise.all(paths.map(warm));
      return;
    }
    for (const path of paths) {
      if (this.viewGeneration !== view || this.owner()?.key !== owner.key || !canContinue()) return;
      await warm(path);
    }
  }

  loadHomeInsights(options: { force?: boolean } = {}) {
    return this.homeInsights.load(options);
  }

  cachedHomeInsights() {
    return this.homeInsights.cached();
  }

  acceptPreparedHomeInsights(value: unknown): boolean {
    return this.homeInsights.acceptPrepared(value);
  }
}
