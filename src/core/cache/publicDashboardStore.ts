// The public dashboard's last value of every channel, kept across runs in its own database so that
// the home, market and smart-money screens can draw before the first poll answers.
import { isPlainRecord } from './localStore';
import { deadlineOpener } from './deadlineOpener';
import { runTransaction } from './localMarketDatabase';
import { estimateSize } from './sizeEstimate';

export const DASHBOARD_DATABASE_NAME = 'qv-public-dashboard';
export const DASHBOARD_DATABASE_VERSION = 1;
export const CHANNELS_STORE = 'channels';
export const PUBLIC_DASHBOARD_CHANNELS: readonly string[] = [
  'feeds',
  'market',
  'news',
  'smart',
  'sparks',
  'ranks',
  'fear',
  'news.crypto',
  'news.macro',
  'news.archive',
  'smart.home',
  'smart.discoveries.60',
  'smart.discoveries.240',
  'smart.discoveries.1440',
  'smart.feeds.important',
  'smart.feeds.latest',
  'ranks.verified',
];

export interface ChannelValue {
  version: unknown;
  data: unknown;
  [field: string]: unknown;
}

interface ChannelRecord {
  name: string;
  value: ChannelValue;
  bytes: number;
  saved_at: number;
}

const CHANNEL_LIFE_MS = 7 * 86_400_000;
const CHANNEL_LIMIT = 1_048_576;
const TOTAL_LIMIT = 8_388_608;
const OPEN_WAIT_MS = 1_000;
const WATCHDOG_MS = 1_200;
const KNOWN = new Set(PUBLIC_DASHBOARD_CHANNELS);

const memory = new Map<string, ChannelRecord>();

export function isChannelValue(value: unknown): value is ChannelValue {
  return isPlainRecord(value) && Boolean(value.version) && value.data !== undefined;
}

function isUsableRecord(record: unknown, now: number): record is ChannelRecord {
  if (!isPlainRecord(record) || typeof record.name !== 'string' || !KNOWN.has(record.name)) return false;
  if (!isChannelValue(record.value)) return false;
  const savedAt = record.saved_at;
  const bytes = record.bytes;
  return (
    typeof savedAt === 'number' &&
    Number.isFinite(savedAt) &&
    now >= savedAt &&
    now - savedAt < CHANNEL_LIFE_MS &&
    typeof bytes === 'number' &&
    Number.isFinite(bytes) &&
    bytes > 0 &&
    bytes <= CHANNEL_LIMIT
  );
}

// Walks records newest first and answers those to drop: unusable ones and those beyond the total.
function beyondBudget(records: unknown[], now: number): unknown[] {
  const newestFirst = [...records].sort((a, b) => savedAtOf(b) - savedAtOf(a));
  const dropped: unknown[] = [];
  let total = 0;
  for (const record of newestFirst) {
    if (!isUsableRecord(record, now)) {
      dropped.push(record);
      continue;
    }
    total += record.bytes;
    if (total > TOTAL_LIMIT) dropped.push(record);
  }
  return dropped;
}

function savedAtOf(record: unknown): number {
  const value = isPlainRecord(record) ? record.saved_at : undefined;
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

function prune(): void {
  for (const record of beyondBudget([...memory.values()], Date.now()))
    memory.delete((record as ChannelRecord).name);
}

function memoryAnswer(): Record<string, ChannelValue> {
  const answer: Record<string, ChannelValue> = {};
  for (const record of memory.values()) answer[record.name] = record.value;
  return answer;
}

const dashboardDatabase = deadlineOpener({
  name: DASHBOARD_DATABASE_NAME,
  version: DASHBOARD_DATABASE_VERSION,
  deadlineMs: OPEN_WAIT_MS,
  upgrade: (database) => {
    if (!database.objectStoreNames.contains(CHANNELS_STORE))
      database.createObjectStore(CHANNELS_STORE, { keyPath: 'name' });
  },
  // Another page holds an older version open: go without the database this time.
  giveUpWhenBlocked: true,
  finishLateUpgrade: true,
});

// The usable channels: from memory when it holds any, else from the database.
export async function readChannels(): Promise<Record<string, ChannelValue>> {
  prune();
  if (memory.size > 0) return memoryAnswer();
  const database = await dashboardDatabase.open();
  if (!database) return memoryAnswer();
  const stored = await runTransaction<unknown[]>(
    database,
    CHANNELS_STORE,
    'readonly',
    (tx, setResult) => {
      const request = tx.objectStore(CHANNELS_STORE).getAll();
      request.onsuccess = () => setResult(request.result as unknown[]);
    },
    { watchdog: WATCHDOG_MS },
  );
  if (stored !== false) {
    const now = Date.now();
    for (const record of stored) {
      if (!isUsableRecord(record, now) || memory.has(record.name)) continue;
      const sized = estimateSize(record.value, CHANNEL_LIMIT);
      if (sized) memory.set(record.name, { ...record, value: sized.data, bytes: sized.bytes });
    }
    prune();
  }
  return memoryAnswer();
}

// Keeps the given channels in memory and in the database; answers true when the database has them.
export async function writeChannels(channels: Record<string, unknown>): Promise<boolean> {
  const now = Date.now();
  const fresh: ChannelRecord[] = [];
  for (const [name, value] of Object.entries(channels)) {
    if (!KNOWN.has(name) || !isChannelValue(value)) continue;
    const sized = estimateSize(value, CHANNEL_LIMIT);
    if (!sized) continue;
    const record = { name, value: sized.data, bytes: sized.bytes, saved_at: now };
    memory.set(name, record);
    fresh.push(record);
  }
  prune();
  if (fresh.length === 0) return false;
  const database = await dashboardDatabase.open();
  if (!database) return false;
  const done = await runTransaction<true>(
    database,
    CHANNELS_STORE,
    'readwrite',
    (tx, setResult) => {
      const store = tx.objectStore(CHANNELS_STORE);
      // A record replaced or dropped in memory meanwhile is not written.
      for (const record of fresh) if (memory.get(record.name) === record) store.put(record);
      const all = store.getAll();
      all.onsuccess = () => {
        for (const stale of beyondBudget(all.result as unknown[], Date.now())) {
          const name = isPlainRecord(stale) ? stale.name : undefined;
          if (typeof name === 'string' || typeof name === 'number') store.delete(name);
        }
        setResult(true);
      };
    },
    { watchdog: WATCHDOG_MS },
  );
  return done === true;
}
