// Snapshots in the local market database: one manifest per key, its rows in checksummed blocks.
// Everything read back is checked; whatever fails a check counts as absent and is repaired by the
// next write or removed by eviction.
import {
  CANDLE_BLOCKS_STORE,
  CANDLE_MANIFESTS_STORE,
  openLocalDatabase,
  runTransaction,
  WRITE_OPEN_WAIT_MS,
} from '../../core/cache/localMarketDatabase';
import {
  CANDLE_FIELDS,
  copyCandle,
  isFreshSnapshot,
  parseSnapshotKey,
  sameCandle,
  type Candle,
  type CandleSnapshot,
} from './candle';
import {
  blockChecksum,
  blockKeyPrefix,
  checksumText,
  digestHex,
  BUCKETS_PER_BLOCK,
  groupIntoBlocks,
  isValidManifest,
  manifestBytes,
  MANIFEST_SCHEMA,
  MAX_BLOCKS,
  type BlockRef,
  type CandleBlock,
  type CandleManifest,
} from './blockEncoding';
import { intervalSeconds } from '../../core/candles/intervals';
import { whenIdle } from './runWhenIdle';

export const STORED_SNAPSHOTS = 12;
export const STORED_BYTES = 3 * 1024 * 1024;
const WRITE_WATCHDOG_MS = 1_500;
const READ_OPEN_WAIT_MS = 800;
const READ_WATCHDOG_MS = 800;
const TOUCH_IDLE_TIMEOUT_MS = 1_800;
// Without idle callbacks: long enough that a burst of reads is not interleaved with writes.
const TOUCH_FALLBACK_MS = 1_000;
const STORES = [CANDLE_MANIFESTS_STORE, CANDLE_BLOCKS_STORE];

function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('IndexedDB request failed'));
  });
}

// Runs an asynchronous body inside one transaction; its requests must chain without leaving the
// transaction (no timers, no digests in between), or the transaction commits under it.
function transact<T>(
  database: IDBDatabase,
  mode: IDBTransactionMode,
  watchdog: number,
  body: (transaction: IDBTransaction) => Promise<T>,
): Promise<T | false> {
  return runTransaction<T>(
    database,
    STORES,
    mode,
    (transaction, setResult, finish) => {
      body(transaction).then(setResult, finish);
    },
    { watchdog },
  );
}

// The block keys a stored manifest names under its own key, whether or not it is valid otherwise.
function listedBlocks(manifest: unknown, key: string): Map<string, unknown> {
  const listed = new Map<string, unknown>();
  const blocks = (manifest as { blocks?: unknown } | null)?.blocks;
  if (!Array.isArray(blocks)) return listed;
  for (const block of blocks as unknown[]) {
    const ref = block as { key?: unknown; checksum?: unknown } | null;
    if (typeof ref?.key === 'string' && ref.key.startsWith(blockKeyPrefix(key)))
      listed.set(ref.key, ref.checksum);
  }
  return listed;
}

// The checksum text of rows as they came out of the store. Rows written here have exactly the six
// fields in their fixed order, so their text is the one their checksum was taken over; a row with
// another field, another order or a value JSON cannot write fails the comparison. null for rows
// JSON refuses outright.
function storedRowsText(rows: unknown[]): string | null {
  try {
    return JSON.stringify(rows);
  } catch {
    return null;
  }
}

function sameRows(stored: unknown, rows: readonly Candle[]): boolean {
  if (!Array.isArray(stored) || stored.length !== rows.length) return false;
  return rows.every((row, index) => {
    const other = stored[index] as Candle | null;
    return (
      other !== null &&
      typeof other === 'object' &&
      Object.keys(other).length === CANDLE_FIELDS.length &&
      sameCandle(copyCandle(other), row)
    );
  });
}

function isBlockUnchanged(stored: unknown, block: CandleBlock): boolean {
  if (stored === null || typeof stored !== 'object') return false;
  const record = stored as Partial<CandleBlock>;
  if (record.key !== block.key || record.checksum !== block.checksum || !sameRows(record.rows, block.rows))
    return false;
  // Reads check the stored rows' own text, so rows with the right values but another field, or
  // their fields in another order, must be rewritten too.
  return Array.isArray(record.rows) && storedRowsText(record.rows) === checksumText(block.rows);
}

function recency(manifest: Partial<CandleManifest>): number {
  const touched = typeof manifest.touched_at === 'number' ? manifest.touched_at : manifest.at;
  return typeof touched === 'number' && Number.isFinite(touched) ? touched : -Infinity;
}

// Keeps the 12 most recently used valid manifests within 3 MiB; everything else goes, together
// with every block that no kept manifest lists.
async function evict(transaction: IDBTransaction, now: number): Promise<void> {
  const manifests = transaction.objectStore(CANDLE_MANIFESTS_STORE);
  const blocks = transaction.objectStore(CANDLE_BLOCKS_STORE);
  const [keys, records] = await Promise.all([
    requestResult(manifests.getAllKeys()),
    requestResult(manifests.getAll() as IDBRequest<unknown[]>),
  ]);
  const walk = keys
    .map((storeKey, index) => ({ storeKey, record: (records[index] ?? {}) as Partial<CandleManifest> }))
    .sort((a, b) => recency(b.record) - recency(a.record));
  const kept = new Set<string>();
  let counted = 0;
  let bytes = 0;
  const deletions: Promise<unknown>[] = [];
  for (const { storeKey, record } of walk) {
    const counts =
      typeof record.key === 'string' &&
      isValidManifest(record, record.key, now) &&
      typeof record.bytes === 'number' &&
      Number.isFinite(record.bytes) &&
      record.bytes > 0;
    if (counts) {
      counted += 1;
      bytes += record.bytes as number;
    }
    if (!counts || counted > STORED_SNAPSHOTS || bytes > STORED_BYTES) {
      deletions.push(requestResult(manifests.delete(storeKey)));
      continue;
    }
    for (const ref of record.blocks as BlockRef[]) kept.add(ref.key);
  }
  const blockKeys = await requestResult(blocks.getAllKeys());
  for (const blockKey of blockKeys) {
    if (typeof blockKey !== 'string' || !kept.has(blockKey))
      deletions.push(requestResult(blocks.delete(blockKey)));
  }
  await Promise.all(deletions);
}

// Stores the snapshot's blocks and manifest unless the stores hold a newer one; true when stored.
export async function persistSnapshot(
  key: string,
  snapshot: CandleSnapshot,
  now = Date.now(),
): Promise<boolean> {
  const parts = parseSnapshotKey(key);
  if (!parts || !isFreshSnapshot(snapshot, now)) return false;
  const groups = groupIntoBlocks(key, snapshot.rows, intervalSeconds(parts.interval));
  if (groups.length > MAX_BLOCKS) return false;
  const checksums = await Promise.all(groups.map((group) => blockChecksum(group.rows)));
  if (checksums.some((checksum) => checksum === null)) return false;
  const newBlocks: CandleBlock[] = groups.map((group, index) => ({
    key: group.key,
    rows: group.rows,
    checksum: checksums[index] as string,
    written_at: now,
  }));
  const database = await openLocalDatabase({ timeout: WRITE_OPEN_WAIT_MS });
  if (!database) return false;
  const lastRow = snapshot.rows[snapshot.rows.length - 1] as Candle;
  const manifest: CandleManifest = {
    key,
    schema: MANIFEST_SCHEMA,
    at: snapshot.at,
    source_at: lastRow.time * 1000,
    touched_at: now,
    count: snapshot.rows.length,
    bytes: manifestBytes(snapshot.rows.length),
    blocks: newBlocks.map((block) => ({ key: block.key, checksum: block.checksum })),
  };
  const stored = await transact(database, 'readwrite', WRITE_WATCHDOG_MS, async (transaction) => {
    const manifests = transaction.objectStore(CANDLE_MANIFESTS_STORE);
    const blocks = transaction.objectStore(CANDLE_BLOCKS_STORE);
    const old = await requestResult(manifests.get(key) as IDBRequest<unknown>);
    if (isValidManifest(old, key, now) && old.at > snapshot.at) return false;
    const listed = listedBlocks(old, key);
    const writes: Promise<unknown>[] = [];
    for (const block of newBlocks) {
      if (listed.get(block.key) !== block.checksum) {
        writes.push(requestResult(blocks.put(block)));
        continue;
      }
      // Same checksum: rewrite only when the stored block was damaged or differs after all.
      const current = await requestResult(blocks.get(block.key) as IDBRequest<unknown>);
      if (!isBlockUnchanged(current, block)) writes.push(requestResult(blocks.put(block)));
    }
    const newKeys = new Set(newBlocks.map((block) => block.key));
    for (const blockKey of listed.keys()) {
      if (!newKeys.has(blockKey)) writes.push(requestResult(blocks.delete(blockKey)));
    }
    writes.push(requestResult(manifests.put(manifest)));
    await Promise.all(writes);
    await evict(transaction, now);
    return true;
  });
  return stored === true;
}

interface StoredParts {
  manifest: CandleManifest;
  blocks: unknown[];
}

async function assemble({ manifest, blocks }: StoredParts, now: number): Promise<CandleSnapshot | null> {
  // Each digest starts as soon as its text is ready: it runs off the script thread while the next
  // blocks are written out, and the rows are checked and frozen while the last ones finish.
  const checksums: Promise<string | null>[] = [];
  const rows: Candle[] = [];
  for (const [index, ref] of manifest.blocks.entries()) {
    const block = blocks[index] as Partial<CandleBlock> | null | undefined;
    if (!block || typeof block !== 'object' || block.key !== ref.key) return null;
    if (!Array.isArray(block.rows) || block.rows.length > BUCKETS_PER_BLOCK) return null;
    const text = storedRowsText(block.rows);
    if (text === null) return null;
    checksums.push(digestHex(text));
    // Indexing, not spreading: a hole in a damaged array must show up as a row that is no candle.
    for (let row = 0; row < block.rows.length; row += 1) rows.push(block.rows[row] as Candle);
  }
  if (rows.length !== manifest.count || !isFreshSnapshot({ at: manifest.at, rows }, now)) return null;
  // The rows are the store's own fresh objects, so they are frozen in place rather than copied. The
  // text leaves out a field whose value is undefined; such a row is no plain candle either.
  for (const row of rows) {
    if (Object.keys(row).length !== CANDLE_FIELDS.length) return null;
    Object.freeze(row);
  }
  const sums = await Promise.all(checksums);
  if (sums.some((checksum, index) => checksum !== manifest.blocks[index]?.checksum)) return null;
  return Object.freeze({ at: manifest.at, rows: Object.freeze(rows) });
}

// Reads mark their manifests as used. The marks wait for an idle moment and go in one transaction,
// so that a chart opening several keys is not held up by a write after every read.
const pendingTouches = new Map<string, { at: number; now: number }>();
let touchFlush: Promise<void> | null = null;

function touch(key: string, at: number, now: number): void {
  pendingTouches.set(key, { at, now });
  touchFlush ??= new Promise<void>((resolve) => whenIdle(resolve, TOUCH_IDLE_TIMEOUT_MS, TOUCH_FALLBACK_MS))
    .then(writeTouches)
    .finally(() => {
      touchFlush = null;
    });
}

async function writeTouches(): Promise<void> {
  const touches = [...pendingTouches];
  pendingTouches.clear();
  const database = await openLocalDatabase({ timeout: READ_OPEN_WAIT_MS });
  if (!database || touches.length === 0) return;
  await transact(database, 'readwrite', READ_WATCHDOG_MS, async (transaction) => {
    const manifests = transaction.objectStore(CANDLE_MANIFESTS_STORE);
    await Promise.all(
      touches.map(async ([key, { at, now }]) => {
        const current = await requestResult(manifests.get(key) as IDBRequest<CandleManifest | undefined>);
        // Only the snapshot that was read: a newer one written meanwhile has its own time.
        if (current && current.at === at) await requestResult(manifests.put({ ...current, touched_at: now }));
      }),
    );
    return true;
  });
}

// Settles when the marks of the reads so far are written (or given up).
export function touchesWritten(): Promise<void> {
  return touchFlush ?? Promise.resolve();
}

// The manifest and every block under its key in one round trip; the manifest then says which
// blocks count (a block no manifest lists waits for eviction). A read-only transaction has nothing
// to commit, so the answer is final once both requests succeed: it does not wait for completion.
function readStoredParts(database: IDBDatabase, key: string, now: number): Promise<StoredParts | null> {
  return new Promise((resolve) => {
    let transaction: IDBTransaction;
    try {
      transaction = database.transaction(STORES, 'readonly');
    } catch {
      resolve(null);
      return;
    }
    let settled = false;
    const settle = (parts: StoredParts | null) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve(parts);
    };
    const giveUp = () => {
      settle(null);
      try {
        transaction.abort();
      } catch {
        /* already finished */
      }
    };
    const timer = setTimeout(giveUp, READ_WATCHDOG_MS);
    transaction.onerror = (event) => {
      event.preventDefault();
      giveUp();
    };
    transaction.onabort = () => settle(null);
    let manifest: unknown;
    let candidates: unknown[] = [];
    let pending = 2;
    const arrived = () => {
      pending -= 1;
      if (pending > 0) return;
      if (!isValidManifest(manifest, key, now)) {
        settle(null);
        return;
      }
      const byKey = new Map<unknown, unknown>();
      for (const block of candidates) byKey.set((block as { key?: unknown } | null)?.key, block);
      settle({ manifest, blocks: manifest.blocks.map((ref) => byKey.get(ref.key)) });
    };
    try {
      const prefix = blockKeyPrefix(key);
      const manifestRequest = transaction.objectStore(CANDLE_MANIFESTS_STORE).get(key) as IDBRequest<unknown>;
      const blocksRequest = transaction
        .objectStore(CANDLE_BLOCKS_STORE)
        .getAll(IDBKeyRange.bound(prefix, `${prefix}\uffff`)) as IDBRequest<unknown[]>;
      manifestRequest.onsuccess = () => {
        manifest = manifestRequest.result;
        arrived();
      };
      blocksRequest.onsuccess = () => {
        candidates = blocksRequest.result;
        arrived();
      };
    } catch {
      giveUp();
    }
  });
}

// The stored snapshot for the key when every check passes; null otherwise.
export async function readPersistedSnapshot(key: string, now = Date.now()): Promise<CandleSnapshot | null> {
  if (!parseSnapshotKey(key)) return null;
  const database = await openLocalDatabase({ timeout: READ_OPEN_WAIT_MS });
  if (!database) return null;
  const parts = await readStoredParts(database, key, now);
  if (!parts) return null;
  const snapshot = await assemble(parts, now);
  if (snapshot) touch(key, snapshot.at, now);
  return snapshot;
}
