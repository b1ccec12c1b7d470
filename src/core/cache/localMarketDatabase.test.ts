import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

function present<T>(value: T | null | undefined): T {
  if (value === null || value === undefined) throw new Error('expected a value');
  return value;
}

type Db = typeof import('./localMarketDatabase');
let db: Db;

beforeEach(async () => {
  vi.stubGlobal('indexedDB', new IDBFactory());
  vi.resetModules();
  db = await import('./localMarketDatabase');
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function request<T>(make: () => IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    const r = make();
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

async function readAll(database: IDBDatabase, store: string): Promise<unknown[]> {
  return request(() => database.transaction(store).objectStore(store).getAll());
}

// An open request that answers only when the test says so.
function stalledFactory() {
  const requests: Array<Partial<IDBOpenDBRequest> & { fireSuccess(db: unknown): void }> = [];
  const open = vi.fn(() => {
    const entry = {
      result: undefined as unknown,
      fireSuccess(value: unknown) {
        entry.result = value;
        (entry as unknown as { onsuccess: () => void }).onsuccess();
      },
    };
    requests.push(entry as never);
    return entry;
  });
  return { factory: { open } as unknown as IDBFactory, open, requests };
}

describe('openLocalDatabase', () => {
  it('creates the five stores keyed by "key" and reuses the connection', async () => {
    const database = await db.openLocalDatabase();
    expect(database?.name).toBe('qv-local-market-v1');
    expect(database?.version).toBe(2);
    expect([...present(database).objectStoreNames].sort()).toEqual([...db.LOCAL_DATABASE_STORES].sort());
    const tx = present(database).transaction(db.LOCAL_DATABASE_STORES as unknown as string[]);
    for (const name of db.LOCAL_DATABASE_STORES) expect(tx.objectStore(name).keyPath).toBe('key');
    expect(await db.openLocalDatabase()).toBe(database);
  });

  it('upgrades a version 1 database by adding the missing stores and keeping the data', async () => {
    await new Promise<void>((resolve) => {
      const open = indexedDB.open('qv-local-market-v1', 1);
      open.onupgradeneeded = () => {
        open.result
          .createObjectStore('candle-blocks', { keyPath: 'key' })
          .put({ key: 'BTCUSDT:1h|1', rows: [] });
      };
      open.onsuccess = () => {
        open.result.close();
        resolve();
      };
    });
    const database = await db.openLocalDatabase();
    expect(database?.objectStoreNames.length).toBe(5);
    expect(await readAll(present(database), 'candle-blocks')).toEqual([{ key: 'BTCUSDT:1h|1', rows: [] }]);
  });

  it('answers nothing without an indexed database', async () => {
    vi.stubGlobal('indexedDB', undefined);
    expect(await db.openLocalDatabase()).toBeNull();
  });

  it('after an open slower than 2.5 s answers nothing at once for 30 s, and closes the late connection', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const { factory, open, requests } = stalledFactory();
    vi.stubGlobal('indexedDB', factory);

    const shortWait = db.openLocalDatabase();
    const longWait = db.openLocalDatabase({ timeout: 10_000 });
    await vi.advanceTimersByTimeAsync(800);
    expect(await shortWait).toBeNull();
    await vi.advanceTimersByTimeAsync(1_700);
    expect(await longWait).toBeNull();
    expect(open).toHaveBeenCalledTimes(1);

    const close = vi.fn();
    present(requests[0]).fireSuccess({ close });
    expect(close).toHaveBeenCalled();

    await vi.advanceTimersByTimeAsync(29_999);
    expect(await db.openLocalDatabase()).toBeNull();
    expect(open).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    void db.openLocalDatabase();
    expect(open).toHaveBeenCalledTimes(2);
  });

  it('a caller whose wait ran out leaves the open going for the next caller', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { factory, open, requests } = stalledFactory();
    vi.stubGlobal('indexedDB', factory);
    const impatient = db.openLocalDatabase({ timeout: 100 });
    await vi.advanceTimersByTimeAsync(100);
    expect(await impatient).toBeNull();
    const patient = db.openLocalDatabase({ timeout: 2_500 });
    const connection = { close: vi.fn() };
    present(requests[0]).fireSuccess(connection);
    expect(await patient).toBe(connection);
    expect(open).toHaveBeenCalledTimes(1);
  });

  it('steps aside when another page deletes the database, and reopens on the next use', async () => {
    const first = await db.openLocalDatabase();
    await request(() => indexedDB.deleteDatabase('qv-local-market-v1') as unknown as IDBRequest<undefined>);
    const second = await db.openLocalDatabase();
    expect(second).not.toBeNull();
    expect(second).not.toBe(first);
    expect(second?.objectStoreNames.length).toBe(5);
  });
});

describe('runTransaction', () => {
  const VIEWS = 'public-views';

  it.each<[string, Parameters<Db['runTransaction']>[3], unknown, unknown[]]>([
    [
      'answers the result once the writes completed',
      (tx, setResult) => {
        tx.objectStore(VIEWS).put({ key: 'a' });
        setResult('done');
      },
      'done',
      [{ key: 'a' }],
    ],
    [
      'answers false when no result was set',
      (tx) => tx.objectStore(VIEWS).put({ key: 'a' }),
      false,
      [{ key: 'a' }],
    ],
    [
      'rolls back and answers false on finish',
      (tx, setResult, finish) => {
        tx.objectStore(VIEWS).put({ key: 'a' });
        setResult(true);
        finish();
      },
      false,
      [],
    ],
    [
      'rolls back and answers false when the body throws',
      (tx, setResult) => {
        tx.objectStore(VIEWS).put({ key: 'a' });
        setResult(true);
        throw new Error('broken body');
      },
      false,
      [],
    ],
    [
      'rolls back and answers false when a request fails',
      (tx, setResult) => {
        const store = tx.objectStore(VIEWS);
        store.put({ key: 'a' });
        store.add({ key: 'a' });
        setResult(true);
      },
      false,
      [],
    ],
  ])('%s', async (_name, body, answer, stored) => {
    const database = present(await db.openLocalDatabase());
    expect(await db.runTransaction(database, VIEWS, 'readwrite', body)).toBe(answer);
    expect(await readAll(database, VIEWS)).toEqual(stored);
  });

  it('answers false for a store that does not exist', async () => {
    const database = present(await db.openLocalDatabase());
    expect(await db.runTransaction(database, 'nothing-here', 'readonly', (_tx, set) => set(1))).toBe(false);
  });

  it('aborts a transaction that outlives its watchdog', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const abort = vi.fn();
    const stuck = { transaction: () => ({ abort }) } as unknown as IDBDatabase;
    const answer = db.runTransaction(stuck, VIEWS, 'readonly', (_tx, setResult) => setResult(1));
    await vi.advanceTimersByTimeAsync(1_499);
    expect(abort).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(await answer).toBe(false);
    expect(abort).toHaveBeenCalled();
  });
});
