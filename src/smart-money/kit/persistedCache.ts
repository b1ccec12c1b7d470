// The persisted smart-money copies: one timed value per account and path, so that the screens draw
// at once after a restart, and an index of at most 16 keys per account that bounds what is kept.
// Storage failures only cost the copy.
import { removeKey } from '../../core/cache/localStore';
import { readTimedRecord, writeTimed } from '../../core/cache/timedValues';

export const SMART_CACHE_PREFIX = 'qv-sm-cache:';
const INDEX_NAME = '_index';
const STORED_KEYS = 16;
const DAY_MS = 86_400_000;
const SHORT_LIFE_MS = 300_000;

export interface TimedStore {
  read(key: string, maxAge: number): { ts: number; data: unknown } | undefined;
  write(key: string, value: unknown): void;
  remove(key: string): void;
}

export const localTimedStore: TimedStore = {
  read: (key, maxAge) => readTimedRecord(key, maxAge),
  write: (key, value) => void writeTimed(key, value),
  remove: removeKey,
};

// Feeds stay useful for a day; everything else for five minutes.
export function persistedLife(path: string): number {
  return path.startsWith('feed?') ? DAY_MS : SHORT_LIFE_MS;
}

export class PersistedSmartCache {
  constructor(private readonly store: TimedStore = localTimedStore) {}

  private prefix(email: string): string {
    return `${SMART_CACHE_PREFIX}${email}:`;
  }

  private indexKey(email: string): string {
    return this.prefix(email) + INDEX_NAME;
  }

  // The listed keys of this account only, whatever a damaged index holds.
  private index(email: string): string[] {
    const listed = this.store.read(this.indexKey(email), DAY_MS)?.data;
    const prefix = this.prefix(email);
    return Array.isArray(listed)
      ? listed.filter(
          (key): key is string =>
            typeof key === 'string' && key.startsWith(prefix) && key !== this.indexKey(email),
        )
      : [];
  }

  read(email: string, path: string): { ts: number; data: unknown } | undefined {
    return this.store.read(this.prefix(email) + path, persistedLife(path));
  }

  write(email: string, path: string, value: unknown): void {
    const key = this.prefix(email) + path;
    const index = this.index(email).filter((entry) => entry !== key);
    index.push(key);
    for (const fallen of index.slice(0, -STORED_KEYS)) this.store.remove(fallen);
    this.store.write(key, value);
    this.store.write(this.indexKey(email), index.slice(-STORED_KEYS));
  }

  // Removes the copies of the paths that match, and their index rows.
  remove(email: string, matches: (path: string) => boolean): void {
    const prefix = this.prefix(email);
    const index = this.index(email);
    const kept = index.filter((key) => !matches(key.slice(prefix.length)));
    if (kept.length === index.length) return;
    for (const key of index) if (!kept.includes(key)) this.store.remove(key);
    this.store.write(this.indexKey(email), kept);
  }
}
