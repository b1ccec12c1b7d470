// The local market database: candle snapshots and stored views, readable offline. Opening is
// bounded in time: a slow database must never hold up the interface, so after a slow open the
// database is left alone for a while and every caller goes on without it.
import { deadlineOpener } from './deadlineOpener';

export const LOCAL_DATABASE_NAME = 'qv-local-market-v1';
export const LOCAL_DATABASE_VERSION = 2;
export const CANDLE_MANIFESTS_STORE = 'candle-manifests';
export const CANDLE_BLOCKS_STORE = 'candle-blocks';
export const PUBLIC_VIEWS_STORE = 'public-views';
export const PRIVATE_VIEWS_STORE = 'private-views';
export const VIEW_METADATA_STORE = 'veru-metadata';
export const LOCAL_DATABASE_STORES = [
  CANDLE_MANIFESTS_STORE,
  CANDLE_BLOCKS_STORE,
  PUBLIC_VIEWS_STORE,
  PRIVATE_VIEWS_STORE,
  VIEW_METADATA_STORE,
] as const;

export const DEFAULT_OPEN_WAIT_MS = 800;
export const WRITE_OPEN_WAIT_MS = 2_500;
const SLOW_OPEN_MS = 2_500;
const SLOW_OPEN_BACKOFF_MS = 30_000;
export const TRANSACTION_WATCHDOG_MS = 1_500;

let backoffUntil = 0;

function createMissingStores(database: IDBDatabase): void {
  for (const name of LOCAL_DATABASE_STORES) {
    if (!database.objectStoreNames.contains(name)) database.createObjectStore(name, { keyPath: 'key' });
  }
}

const localDatabase = deadlineOpener({
  name: LOCAL_DATABASE_NAME,
  version: LOCAL_DATABASE_VERSION,
  deadlineMs: SLOW_OPEN_MS,
  upgrade: createMissingStores,
  onDeadline: () => {
    backoffUntil = Date.now() + SLOW_OPEN_BACKOFF_MS;
  },
});

// The open connection, or null when there is no database, it is backing off after a slow open, or
// it does not open within min(2,500, timeout) ms (the open goes on for later callers).
export function openLocalDatabase({ timeout = DEFAULT_OPEN_WAIT_MS } = {}): Promise<IDBDatabase | null> {
  const open = localDatabase.connection;
  if (open) return Promise.resolve(open);
  if (Date.now() < backoffUntil) return Promise.resolve(null);
  const pending = localDatabase.open();
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), Math.max(0, Math.min(SLOW_OPEN_MS, timeout)));
    void pending.then((value) => {
      clearTimeout(timer);
      resolve(value);
    });
  });
}

export type TransactionBody<T> = (
  transaction: IDBTransaction,
  setResult: (value: T) => void,
  // Abandons the transaction: everything it wrote is rolled back and the answer is false.
  finish: () => void,
) => void;

// Runs body in one transaction over stores. Answers the result the body set once the transaction
// completes (false when none was set), false on error, abort or when the watchdog fires first.
export function runTransaction<T>(
  database: IDBDatabase,
  stores: string | readonly string[],
  mode: IDBTransactionMode,
  body: TransactionBody<T>,
  { watchdog = TRANSACTION_WATCHDOG_MS } = {},
): Promise<T | false> {
  return new Promise((resolve) => {
    let transaction: IDBTransaction;
    try {
      transaction = database.transaction(typeof stores === 'string' ? stores : [...stores], mode);
    } catch {
      resolve(false);
      return;
    }
    let settled = false;
    let result: T | false = false;
    const settle = (value: T | false) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve(value);
    };
    const abandon = () => {
      settle(false);
      try {
        transaction.abort();
      } catch {
        /* already finished */
      }
    };
    transaction.oncomplete = () => settle(result);
    transaction.onerror = (event) => {
      event.preventDefault();
      abandon();
    };
    transaction.onabort = () => settle(false);
    const timer = setTimeout(abandon, watchdog);
    try {
      body(
        transaction,
        (value) => {
          result = value;
        },
        abandon,
      );
    } catch {
      abandon();
    }
  });
}
