import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deadlineOpener, type DeadlineOpenerOptions } from './deadlineOpener';

const NAME = 'deadline-test';
const STORE = 'rows';

let real: IDBFactory;
let blocked: Promise<void>;

// The real (fake-indexeddb) factory, watched so that a test can wait until an open is blocked.
beforeEach(() => {
  real = new IDBFactory();
  let seenBlocked = () => {};
  blocked = new Promise((resolve) => (seenBlocked = resolve));
  vi.stubGlobal('indexedDB', {
    open(name: string, version?: number) {
      const request = real.open(name, version);
      request.addEventListener('blocked', () => seenBlocked());
      return request;
    },
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function openRaw(version?: number, upgrade?: (database: IDBDatabase) => void): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = real.open(NAME, version);
    request.onupgradeneeded = () => upgrade?.(request.result);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

// Version 1 without stores, held open by "another page" that does not step aside.
async function olderVersionHeldOpen(): Promise<IDBDatabase> {
  const older = await openRaw(1);
  older.onversionchange = () => {};
  return older;
}

async function storedShape(): Promise<{ version: number; stores: string[] }> {
  const database = await openRaw();
  const shape = { version: database.version, stores: [...database.objectStoreNames] };
  database.close();
  return shape;
}

function opener(options: Partial<DeadlineOpenerOptions> = {}) {
  return deadlineOpener({
    name: NAME,
    version: 2,
    deadlineMs: 10_000,
    upgrade: (database) => database.createObjectStore(STORE),
    ...options,
  });
}

describe('deadlineOpener', () => {
  it.each([
    [true, null],
    [false, [STORE]],
  ])('blocked by an older version, giveUpWhenBlocked %s, answers %j', async (giveUp, stores) => {
    const older = await olderVersionHeldOpen();
    const pending = opener({ giveUpWhenBlocked: giveUp }).open();
    await blocked;
    older.close();
    const database = await pending;
    expect(database && [...database.objectStoreNames]).toEqual(stores);
  });

  it.each([
    [false, { version: 1, stores: [] }],
    [true, { version: 2, stores: [STORE] }],
  ])('an upgrade starting after the deadline with finishLateUpgrade %s leaves %j', async (finish, shape) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const older = await olderVersionHeldOpen();
    const database = opener({ deadlineMs: 1_000, finishLateUpgrade: finish });
    const pending = database.open();
    await blocked;
    await vi.advanceTimersByTimeAsync(1_000);
    expect(await pending).toBeNull();
    older.close();
    await vi.waitFor(async () => expect(await storedShape()).toEqual(shape));
    expect(database.connection).toBeNull();
  });

  it('answers null and keeps the old version when the upgrade throws', async () => {
    await (await openRaw(1)).close();
    const database = opener({
      upgrade: () => {
        throw new Error('no room');
      },
    });
    expect(await database.open()).toBeNull();
    expect(await storedShape()).toEqual({ version: 1, stores: [] });
  });

  it('tries again after an open that threw at once', async () => {
    const open = vi.fn(() => {
      throw new DOMException('not allowed', 'SecurityError');
    });
    vi.stubGlobal('indexedDB', { open });
    const database = opener();
    expect(await database.open()).toBeNull();
    vi.stubGlobal('indexedDB', real);
    expect(await database.open()).not.toBeNull();
    expect(open).toHaveBeenCalledTimes(1);
  });
});
