// The public view cache: the last answers of public (unauthenticated) service reads, in memory and
// in local storage, so that screens draw at once and a failing endpoint is not hammered.
import { request } from '../api/serviceClient';
import { removeKey } from './localStore';
import { RetryGate } from './retryGate';
import { readTimed, writeTimed } from './timedValues';

export { RetryGate } from './retryGate';

interface PublicEntry {
  at: number;
  data: unknown;
  shared: boolean;
}

const DAY_MS = 86_400_000;
const ENTRY_LIFE_MS = 7 * DAY_MS;
const MEMORY_ENTRIES = 64;
const STORED_KEYS = 64;
const FRESH_MS = 5_000;
const FRESH_SHARED_MS = 45_000;
const FETCH_TIMEOUT_MS = 8_000;
const LEGACY_NEWS_MS = 5 * 60_000;
const LEGACY_MARKET_MS = 60_000;

export const PUBLIC_VIEW_PREFIX = 'qv_public_veru:';
export const PUBLIC_VIEW_INDEX = `${PUBLIC_VIEW_PREFIX}_index`;

// Least recently used first.
const memory = new Map<string, PublicEntry>();
const running = new Map<string, Promise<unknown>>();
export const publicViewGate = new RetryGate();

function touch(path: string, entry: PublicEntry): void {
  memory.delete(path);
  memory.set(path, entry);
}

function freshEntry(path: string, maxAge: number): PublicEntry | undefined {
  const entry = memory.get(path);
  if (!entry) return undefined;
  const age = Date.now() - entry.at;
  return age >= 0 && age < maxAge ? entry : undefined;
}

// Values that older builds kept under one key per endpoint.
function readLegacy(path: string): unknown {
  let url: URL;
  try {
    url = new URL(path, 'http://local.invalid');
  } catch {
    return undefined;
  }
  const query = url.searchParams;
  const wrapItems = (key: string) => {
    const items = readTimed(key, LEGACY_NEWS_MS);
    return items === undefined ? undefined : { items };
  };
  const param = (name: string) => query.get(name) ?? '';
  switch (url.pathname) {
    case '/v1/news/list':
      return query.get('kind') === 'crypto' ? wrapItems('qv_c_news_crypto') : undefined;
    case '/v1/news/macro':
      return wrapItems('qv_c_news_macro');
    case '/market/longshort':
      return readTimed(`qv_c_ls:${param('symbol')}:${param('period')}`, LEGACY_MARKET_MS);
    case '/market/liquidations':
      return readTimed(`qv_c_liq:${param('symbol')}`, LEGACY_MARKET_MS);
    case '/market/fund-flows':
      return readTimed(`qv_c_flow:${param('period')}`, LEGACY_MARKET_MS);
    default:
      return undefined;
  }
}

// The last known answer for path (with its query), synchronously; undefined when none.
export function peekPublicVeru<T = unknown>(path: string): T | undefined {
  const entry = freshEntry(path, ENTRY_LIFE_MS);
  if (entry) {
    touch(path, entry);
    return entry.data as T;
  }
  const stored = readTimed<T>(PUBLIC_VIEW_PREFIX + path, ENTRY_LIFE_MS);
  if (stored !== undefined) return stored;
  return readLegacy(path) as T | undefined;
}

function readIndex(): string[] {
  const index = readTimed(PUBLIC_VIEW_INDEX, ENTRY_LIFE_MS);
  return Array.isArray(index) ? index.filter((key): key is string => typeof key === 'string') : [];
}

// Keeps data as the answer for path. Shared values (from the public dashboard) stay in memory only.
export function storePublicVeru(path: string, data: unknown, { shared = false } = {}): void {
  touch(path, { at: Date.now(), data, shared });
  while (memory.size > MEMORY_ENTRIES) {
    const oldest = memory.keys().next().value;
    if (oldest === undefined) break;
    memory.delete(oldest);
  }
  if (shared) return;
  const key = PUBLIC_VIEW_PREFIX + path;
  const index = readIndex().filter((entry) => entry !== key);
  index.push(key);
  const kept = index.slice(-STORED_KEYS);
  // Only keys of this cache are removed, whatever a damaged index lists.
  for (const old of index.slice(0, -STORED_KEYS)) {
    if (old.startsWith(PUBLIC_VIEW_PREFIX) && old !== PUBLIC_VIEW_INDEX) removeKey(old);
  }
  writeTimed(key, data);
  writeTimed(PUBLIC_VIEW_INDEX, kept);
}

// Reads path from the service without authentication, sharing a running read and answering from
// memory when the last answer is only seconds old.
export function fetchPublicVeru<T = unknown>(path: string): Promise<T> {
  const shared = running.get(path);
  if (shared) return shared as Promise<T>;
  const recent = memory.get(path);
  if (recent) {
    const age = Date.now() - recent.at;
    if (age >= 0 && age < (recent.shared ? FRESH_SHARED_MS : FRESH_MS))
      return Promise.resolve(recent.data as T);
  }
  const blocked = publicViewGate.blocked(path);
  if (blocked !== undefined) return Promise.reject(blocked);
  const read = request<T>(path, { auth: false, timeout: FETCH_TIMEOUT_MS }).then(
    (data) => {
      publicViewGate.success(path);
      storePublicVeru(path, data);
      return data;
    },
    (error: unknown) => {
      publicViewGate.fail(path, error);
      throw error;
    },
  );
  running.set(path, read);
  const done = () => {
    if (running.get(path) === read) running.delete(path);
  };
  read.then(done, done);
  return read;
}
