// The older candle cache kept every snapshot in one local-storage text. Its fresh snapshots move into
// the block store once; the text is removed only when all of them were stored.
import { isFreshSnapshot, isValidSnapshotKey, type CandleSnapshot } from './candle';

export const LEGACY_KEY = 'qv-candle-snapshots-v1';
const MAX_LEGACY_CHARACTERS = 4 * 1024 * 1024;
const MAX_MIGRATED = 12;

export interface LegacyMigrationDeps {
  storage: () => Storage | null;
  idle: () => Promise<void>;
  now: () => number;
  write: (key: string, snapshot: CandleSnapshot) => Promise<boolean>;
}

function readText(storage: Storage | null): string | null {
  try {
    return storage?.getItem(LEGACY_KEY) ?? null;
  } catch {
    return null;
  }
}

export async function migrateLegacySnapshots(deps: LegacyMigrationDeps): Promise<boolean> {
  const storage = deps.storage();
  const text = readText(storage);
  if (text === null || text.length > MAX_LEGACY_CHARACTERS) return false;
  await deps.idle();
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return false;
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return false;
  const now = deps.now();
  const entries = Object.entries(parsed as Record<string, unknown>)
    .filter(
      (entry): entry is [string, CandleSnapshot] =>
        isValidSnapshotKey(entry[0]) && isFreshSnapshot(entry[1], now),
    )
    .sort((a, b) => b[1].at - a[1].at)
    .slice(0, MAX_MIGRATED);
  const results = await Promise.all(
    entries.map(([key, snapshot]) => deps.write(key, snapshot).catch(() => false)),
  );
  const allStored = results.every(Boolean);
  if (allStored && results.length > 0 && readText(storage) === text) {
    try {
      storage?.removeItem(LEGACY_KEY);
    } catch {
      // The text stays; the next run finds its snapshots stored already.
    }
  }
  return allStored;
}
