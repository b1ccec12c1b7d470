// Stored views: interpretation reports, their per-account lists and news articles, kept in memory
// and in the local market database so that they show at once and can be read offline.
//
// Every asynchronous operation captures its scope's generation first: deleting or clearing raises
// it, and an operation that finds it changed drops its result, so that a sign-out in the middle of
// a write never leaves the previous account's data behind.
import {
  PRIVATE_VIEWS_STORE,
  PUBLIC_VIEWS_STORE,
  VIEW_METADATA_STORE,
  WRITE_OPEN_WAIT_MS,
  openLocalDatabase,
  runTransaction,
} from './localMarketDatabase';
import { isPlainRecord } from './localStore';
import { estimateSize } from './sizeEstimate';
import {
  PREVIEW_LIMIT,
  SCOPE_BUDGETS,
  VERU_KINDS,
  isNewer,
  isUsableHeader,
  scopeOf,
  validOwner,
  veruAddress,
  type VeruAddress,
  type VeruHeader,
  type VeruMetadata,
  type VeruRecord,
  type VeruScope,
} from './veruKinds';

export { estimateSize } from './sizeEstimate';
export type { VeruKind, VeruMetadata, VeruRecord } from './veruKinds';

export interface VeruOptions {
  owner?: string | number | null;
}

export interface PutVeruOptions extends VeruOptions {
  sourceAt?: number | null;
  revision?: number | null;
  preview?: Record<string, unknown> | null;
}

// Least recently used first.
const memory = new Map<string, VeruRecord>();
const generations: Record<VeruScope, number> = { public: 0, private: 0 };

const storeOf = (scope: VeruScope) => (scope === 'private' ? PRIVATE_VIEWS_STORE : PUBLIC_VIEWS_STORE);
const finiteOrNull = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : null);

// Walks the records of one scope newest first and says which to drop: unusable ones and those
// beyond the scope's record count or byte budget.
function overBudget<R extends VeruHeader>(records: R[], scope: VeruScope, now: number): R[] {
  const budget = SCOPE_BUDGETS[scope];
  const dropped: R[] = [];
  let count = 0;
  let bytes = 0;
  for (const record of records) {
    if (!isUsableHeader(record, now)) {
      dropped.push(record);
      continue;
    }
    count += 1;
    bytes += record.bytes;
    if (count > budget.records || bytes > budget.bytes) dropped.push(record);
  }
  return dropped;
}

function remember(record: VeruRecord): void {
  memory.delete(record.key);
  memory.set(record.key, record);
  const scope = scopeOf(record);
  const newestFirst = [...memory.values()].reverse().filter((entry) => scopeOf(entry) === scope);
  for (const stale of overBudget(newestFirst, scope, Date.now())) memory.delete(stale.key);
}

function fitsKind(record: VeruRecord, address: VeruAddress, now: number): boolean {
  const rule = VERU_KINDS[address.kind];
  return (
    isUsableHeader(record, now) &&
    record.key === address.key &&
    record.kind === address.kind &&
    record.owner === address.owner &&
    scopeOf(record) === address.scope &&
    rule.accepts(record.data, address.id) &&
    estimateSize(record.data, rule.largestItem) !== undefined
  );
}

function previewCopy(preview: unknown): Record<string, unknown> | undefined {
  if (!isPlainRecord(preview)) return undefined;
  return estimateSize(preview, PREVIEW_LIMIT)?.data;
}

// The memory record of a view, synchronously; undefined when none is held or it is no longer usable.
export function peekVeru<T = unknown>(
  kind: string,
  id: unknown,
  { owner }: VeruOptions = {},
): VeruRecord<T> | undefined {
  const address = veruAddress(kind, id, owner);
  if (!address) return undefined;
  const record = memory.get(address.key);
  if (!record) return undefined;
  if (!isUsableHeader(record, Date.now())) {
    memory.delete(address.key);
    return undefined;
  }
  memory.delete(address.key);
  memory.set(address.key, record);
  return record as VeruRecord<T>;
}

// Stores a view in memory and in the database; answers true when the database holds it.
export async function putVeru(
  kind: string,
  id: unknown,
  data: unknown,
  { owner, sourceAt, revision, preview }: PutVeruOptions = {},
): Promise<boolean> {
  const address = veruAddress(kind, id, owner);
  if (!address) return false;
  const rule = VERU_KINDS[address.kind];
  if (!rule.accepts(data, address.id)) return false;
  const sized = estimateSize(data, rule.largestItem);
  if (!sized) return false;

  const scope = address.scope;
  const generation = generations[scope];
  const now = Date.now();
  const record: VeruRecord = {
    key: address.key,
    kind: address.kind,
    id: address.id,
    owner: address.owner,
    private: scope === 'private',
    schema: 1,
    data: sized.data,
    bytes: sized.bytes,
    saved_at: now,
    touched_at: now,
    source_at: finiteOrNull(sourceAt),
    revision: finiteOrNull(revision),
  };
  const held = memory.get(address.key);
  if (held && held.revision !== null && record.revision !== null && held.revision > record.revision)
    return false;
  remember(record);

  const database = await openLocalDatabase({ timeout: WRITE_OPEN_WAIT_MS });
  if (!database || generations[scope] !== generation) return false;
  const viewStore = storeOf(scope);
  const written = await runTransaction<true>(
    database,
    [viewStore, VIEW_METADATA_STORE],
    'readwrite',
    (tx, setResult) => {
      const views = tx.objectStore(viewStore);
      const metadata = tx.objectStore(VIEW_METADATA_STORE);
      const existing = metadata.get(address.key);
      existing.onsuccess = () => {
        const stored: unknown = existing.result;
        if (generations[scope] !== generation) return;
        if (isPlainRecord(stored)) {
          const storedSavedAt = finiteOrNull(stored.saved_at);
          const storedRevision = finiteOrNull(stored.revision);
          if (storedSavedAt !== null && storedSavedAt > record.saved_at) return;
          if (storedRevision !== null && record.revision !== null && storedRevision > record.revision) return;
        }
        const header = headerOf(record);
        const keptPreview =
          previewCopy(preview) ?? (isPlainRecord(stored) ? previewCopy(stored.preview) : undefined);
        const meta: VeruMetadata = keptPreview ? { ...header, preview: keptPreview } : header;
        views.put(record);
        metadata.put(meta);
        setResult(true);
        const all = metadata.getAll();
        all.onsuccess = () => {
          const now = Date.now();
          const sameScope = (all.result as unknown[])
            .filter(
              (entry): entry is VeruMetadata => isPlainRecord(entry) && entry.private === record.private,
            )
            .sort((a, b) => descending(touchedAt(a), touchedAt(b)));
          for (const stale of overBudget(sameScope, scope, now)) {
            views.delete(stale.key);
            metadata.delete(stale.key);
          }
        };
      };
    },
  );
  return written === true;
}

// Sort order newest first that stays consistent for missing (minus infinite) times.
function descending(a: number, b: number): number {
  return a === b ? 0 : a > b ? -1 : 1;
}

function touchedAt(record: VeruHeader): number {
  return finiteOrNull(record.touched_at) ?? finiteOrNull(record.saved_at) ?? -Infinity;
}

function headerOf(record: VeruRecord): VeruHeader {
  const { key, kind, id, owner, schema, bytes, saved_at, touched_at, source_at, revision } = record;
  return {
    key,
    kind,
    id,
    owner,
    private: record.private,
    schema,
    bytes,
    saved_at,
    touched_at,
    source_at,
    revision,
  };
}

// A usable view from memory, else from the database; undefined when none.
export async function getVeru<T = unknown>(
  kind: string,
  id: unknown,
  { owner, openTimeout }: VeruOptions & { openTimeout?: number } = {},
): Promise<VeruRecord<T> | undefined> {
  const address = veruAddress(kind, id, owner);
  if (!address) return undefined;
  const held = peekVeru<T>(kind, id, { owner });
  if (held) return held;

  const scope = address.scope;
  const generation = generations[scope];
  const database = await openLocalDatabase(openTimeout === undefined ? {} : { timeout: openTimeout });
  if (!database) return undefined;
  const read = await runTransaction<unknown>(database, storeOf(scope), 'readonly', (tx, setResult) => {
    const request = tx.objectStore(storeOf(scope)).get(address.key);
    request.onsuccess = () => setResult(request.result);
  });
  if (generations[scope] !== generation || !isPlainRecord(read)) return undefined;
  const record = read as unknown as VeruRecord<T>;
  const now = Date.now();
  if (!fitsKind(record, address, now)) return undefined;

  const newer = memory.get(address.key);
  if (newer && isUsableHeader(newer, now) && isNewer(newer, record)) return newer as VeruRecord<T>;
  remember({ ...record, touched_at: now });
  void runTransaction(database, VIEW_METADATA_STORE, 'readwrite', (tx) => {
    const metadata = tx.objectStore(VIEW_METADATA_STORE);
    const request = metadata.get(address.key);
    request.onsuccess = () => {
      const meta: unknown = request.result;
      if (isPlainRecord(meta) && meta.saved_at === record.saved_at)
        metadata.put({ ...meta, touched_at: now });
    };
  });
  return record;
}

// Removes a view everywhere; answers true when the database delete completed.
export async function deleteVeru(kind: string, id: unknown, { owner }: VeruOptions = {}): Promise<boolean> {
  const address = veruAddress(kind, id, owner);
  if (!address) return false;
  generations[address.scope] += 1;
  memory.delete(address.key);
  const database = await openLocalDatabase({ timeout: WRITE_OPEN_WAIT_MS });
  if (!database) return false;
  const viewStore = storeOf(address.scope);
  const done = await runTransaction<true>(
    database,
    [viewStore, VIEW_METADATA_STORE],
    'readwrite',
    (tx, setResult) => {
      tx.objectStore(viewStore).delete(address.key);
      tx.objectStore(VIEW_METADATA_STORE).delete(address.key);
      setResult(true);
    },
  );
  return done === true;
}

// Forgets every account's private views (sign-out, refused account, the user's own request).
export async function clearPrivateViews(): Promise<boolean> {
  generations.private += 1;
  for (const [key, record] of [...memory]) if (record.private) memory.delete(key);
  const database = await openLocalDatabase({ timeout: WRITE_OPEN_WAIT_MS });
  if (!database) return false;
  const done = await runTransaction<true>(
    database,
    [PRIVATE_VIEWS_STORE, VIEW_METADATA_STORE],
    'readwrite',
    (tx, setResult) => {
      tx.objectStore(PRIVATE_VIEWS_STORE).clear();
      const metadata = tx.objectStore(VIEW_METADATA_STORE);
      const all = metadata.getAll();
      all.onsuccess = () => {
        for (const entry of all.result as unknown[]) {
          if (isPlainRecord(entry) && entry.private === true && typeof entry.key === 'string')
            metadata.delete(entry.key);
        }
        setResult(true);
      };
    },
  );
  return done === true;
}

// The usable private metadata records of owner, or undefined when the database is not there in time
// or the private views were cleared meanwhile.
async function ownerMetadata(owner: string, timeout?: number): Promise<VeruMetadata[] | undefined> {
  const generation = generations.private;
  const database = await openLocalDatabase(timeout === undefined ? {} : { timeout });
  if (!database) return undefined;
  const all = await runTransaction<unknown[]>(database, VIEW_METADATA_STORE, 'readonly', (tx, setResult) => {
    const request = tx.objectStore(VIEW_METADATA_STORE).getAll();
    request.onsuccess = () => setResult(request.result as unknown[]);
  });
  if (all === false || generations.private !== generation) return undefined;
  const now = Date.now();
  return all.filter(
    (entry): entry is VeruMetadata => isUsableHeader(entry, now) && entry.private && entry.owner === owner,
  );
}

export interface LocalReportSummary {
  available: boolean;
  records: number;
  bytes: number;
}

// How many reports of owner this machine holds, and the size of all the owner's stored views.
export async function localReportSummary(
  owner: unknown,
  { timeout }: { timeout?: number } = {},
): Promise<LocalReportSummary> {
  const account = validOwner(owner);
  const kept = account === undefined ? undefined : await ownerMetadata(account, timeout);
  if (!kept) return { available: false, records: 0, bytes: 0 };
  return {
    available: true,
    records: kept.filter((entry) => entry.kind === 'history-detail').length,
    bytes: kept.reduce((sum, entry) => sum + entry.bytes, 0),
  };
}

function timeValue(value: unknown): number {
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  if (typeof value === 'string') {
    const parsed = /^\d+(\.\d+)?$/.test(value) ? Number(value) : Date.parse(value);
    if (Number.isFinite(parsed)) return parsed;
  }
  return -Infinity;
}

// The previews of owner's stored reports, most recently analysed first.
export async function listReportPreviews(owner: unknown): Promise<Record<string, unknown>[]> {
  const account = validOwner(owner);
  const kept = account === undefined ? undefined : await ownerMetadata(account);
  if (!kept) return [];
  const previews = kept
    .filter((entry) => entry.kind === 'history-detail')
    .map((entry) => entry.preview)
    .filter(
      (preview): preview is Record<string, unknown> =>
        isPlainRecord(preview) && preview.id !== undefined && preview.id !== null && preview.id !== '',
    );
  return previews.sort((a, b) => descending(timeValue(a.analyzed_at), timeValue(b.analyzed_at)));
}
