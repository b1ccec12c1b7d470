// Every cache test starts as a new page would: empty storage and the clock (Date only) at NOW, so
// that ages and expiry are exact.
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, vi } from 'vitest';

export const NOW = 1_700_000_000_000;
export const DAY = 86_400_000;

function fixClock(): void {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
}

// An empty local storage for each test.
export function freshStorageEachTest(): void {
  beforeEach(() => {
    localStorage.clear();
    fixClock();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
}

// An empty IndexedDB for each test, with the module under test loaded over it. The answer loads it
// again over the same databases: a restart with empty memory and a new connection.
export function freshDatabaseEachTest<M>(
  load: () => Promise<M>,
  use: (module: M) => void,
): () => Promise<void> {
  const restart = async () => {
    vi.resetModules();
    use(await load());
  };
  beforeEach(async () => {
    vi.stubGlobal('indexedDB', new IDBFactory());
    fixClock();
    await restart();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });
  return restart;
}
