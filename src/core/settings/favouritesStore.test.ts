import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, type Deferred } from '../deferred.testutil';
import { FAVOURITE_FAILED_TEXT, FavouritesStore } from './favouritesStore';

// A tiny Storage: the store only uses getItem and setItem.
function memoryStorage(seed: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(seed));
  return {
    getItem: (key: string) => map.get(key) ?? null,
    setItem: (key: string, value: string) => void map.set(key, value),
    removeItem: (key: string) => void map.delete(key),
    clear: () => map.clear(),
    key: (index: number) => [...map.keys()][index] ?? null,
    get length() {
      return map.size;
    },
  };
}

interface Call {
  method: string;
  path: string;
  answer: Deferred<unknown>;
}

function harness(seed: Record<string, string> = {}) {
  const calls: Call[] = [];
  const account = { token: 'tok-a' as string | null, email: 'a@x.io' as string | null };
  const storage = memoryStorage(seed);
  const toasts: string[] = [];
  const store = new FavouritesStore({
    request: (path, options) => {
      const answer = deferred<unknown>();
      calls.push({ method: options.method ?? 'GET', path, answer });
      return answer.promise;
    },
    token: () => account.token,
    email: () => account.email,
    storage: () => storage,
    toast: (text) => toasts.push(text),
  });
  const flush = async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  };
  const sent = () => calls.map((call) => `${call.method} ${call.path}`);
  const call = (index: number): Call => {
    const found = calls[index];
    if (!found) throw new Error(`no request ${index}`);
    return found;
  };
  return { store, calls, call, account, storage, toasts, flush, sent };
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('favourites', () => {
  it('starts from the account copy, then takes the service list without repeats into both copies', async () => {
    const h = harness({ 'qv_favs:a@x.io': '["ETHUSDT",3,"ETHUSDT"]' });
    const load = h.store.loadFavourites();
    expect(h.store.favourites.value).toEqual(['ETHUSDT']);
    expect(h.store.ready.value).toBe(false);
    expect(h.store.loadFavourites()).toBe(load); // shared while running
    await h.flush();
    h.call(0).answer.resolve([{ symbol: 'SOLUSDT' }, { symbol: 'BTCUSDT' }, { symbol: 'SOLUSDT' }, {}]);
    await load;
    expect(h.store.ready.value).toBe(true);
    expect(h.store.favourites.value).toEqual(['SOLUSDT', 'BTCUSDT']);
    expect(h.storage.getItem('qv_favs:a@x.io')).toBe('["SOLUSDT","BTCUSDT"]');
    expect(h.storage.getItem('qv_favs')).toBe('["SOLUSDT","BTCUSDT"]');
  });

  it('keeps the stored list when the load fails, an empty one when nothing is stored', async () => {
    for (const [seed, expected] of [
      [{ 'qv_favs:a@x.io': '["ETHUSDT"]' }, ['ETHUSDT']],
      [{ 'qv_favs:a@x.io': '{not json' }, []],
      [{}, []],
    ] as const) {
      const h = harness(seed);
      const load = h.store.loadFavourites();
      await h.flush();
      h.call(0).answer.reject(new Error('down'));
      await load;
      expect(h.store.favourites.value).toEqual(expected);
    }
  });

  it('sends POST then DELETE for two quick toggles and rolls back nothing when the POST fails after the second', async () => {
    const h = harness();
    await h.flush();
    const add = h.store.toggleFavourite('ZECUSDT');
    const remove = h.store.toggleFavourite('ZECUSDT');
    await h.flush();
    expect(h.sent()).toEqual(['POST /favorites']); // the DELETE waits for the POST
    h.call(0).answer.reject(new Error('refused'));
    await h.flush();
    expect(h.sent()).toEqual(['POST /favorites', 'DELETE /favorites/ZECUSDT']);
    h.call(1).answer.resolve(null);
    expect(await add).toBe(false);
    expect(await remove).toBe(true);
    expect(h.store.favourites.value).toEqual([]);
    expect(h.toasts).toEqual([]);
  });

  it.each([
    ['a failed add is removed', [], 'ZECUSDT', []],
    ['a failed removal comes back at the end', ['ZECUSDT', 'BTCUSDT'], 'ZECUSDT', ['BTCUSDT', 'ZECUSDT']],
  ])('%s, with the notice', async (_name, start, symbol, expected) => {
    const h = harness({ 'qv_favs:a@x.io': JSON.stringify(start) });
    h.store.initialise();
    const toggle = h.store.toggleFavourite(symbol);
    await h.flush();
    h.call(0).answer.reject(new Error('refused'));
    expect(await toggle).toBe(false);
    expect(h.store.favourites.value).toEqual(expected);
    expect(JSON.parse(h.storage.getItem('qv_favs:a@x.io') ?? '')).toEqual(expected);
    expect(h.toasts).toEqual([FAVOURITE_FAILED_TEXT]);
  });

  it('runs two symbols side by side', async () => {
    const h = harness();
    void h.store.toggleFavourite('ZECUSDT');
    void h.store.toggleFavourite('BNBUSDT');
    await h.flush();
    expect(h.sent()).toEqual(['POST /favorites', 'POST /favorites']);
    expect([...h.store.sending.value]).toEqual(['ZECUSDT', 'BNBUSDT']);
    h.call(0).answer.resolve(null);
    await h.flush();
    expect([...h.store.sending.value]).toEqual(['BNBUSDT']);
  });

  it('drops a load answer older than a toggle, and waits for running toggles before asking', async () => {
    const h = harness();
    const toggle = h.store.toggleFavourite('ZECUSDT');
    const load = h.store.loadFavourites();
    await h.flush();
    expect(h.sent()).toEqual(['POST /favorites']); // the load waits for the toggle
    h.call(0).answer.resolve(null);
    await toggle;
    await h.flush();
    expect(h.sent()).toEqual(['POST /favorites', 'GET /favorites']);
    void h.store.toggleFavourite('BNBUSDT'); // newer than the load
    h.call(1).answer.resolve([{ symbol: 'ETHUSDT' }]);
    await load;
    expect(h.store.favourites.value).toEqual(['ZECUSDT', 'BNBUSDT']);
  });

  it('neither sends nor rolls back a change whose account went away meanwhile', async () => {
    const h = harness();
    const first = h.store.toggleFavourite('ZECUSDT');
    const second = h.store.toggleFavourite('BNBUSDT');
    const queued = h.store.toggleFavourite('ZECUSDT'); // waits behind the first
    await h.flush();
    h.account.token = 'tok-b';
    h.account.email = 'b@x.io';
    await h.flush();
    h.call(0).answer.reject(new Error('refused'));
    h.call(1).answer.reject(new Error('refused'));
    expect(await first).toBe(false);
    expect(await second).toBe(false);
    expect(await queued).toBe(false);
    expect(h.sent()).toEqual(['POST /favorites', 'POST /favorites']);
    expect(h.toasts).toEqual([]);
  });

  it('signed out shows the default list and changes only the local copy', async () => {
    const h = harness();
    h.account.token = null;
    await h.store.loadFavourites();
    expect(h.store.favourites.value).toEqual(['BTCUSDT', 'ETHUSDT', 'SOLUSDT']);
    expect(await h.store.toggleFavourite('ETHUSDT')).toBe(true);
    expect(h.store.favourites.value).toEqual(['BTCUSDT', 'SOLUSDT']);
    expect(h.storage.getItem('qv_favs')).toBe('["BTCUSDT","SOLUSDT"]');
    expect(h.calls).toEqual([]);
  });

  it('a reset drops the list and every answer still on its way', async () => {
    const h = harness();
    const load = h.store.loadFavourites();
    await h.flush();
    h.store.reset();
    expect(h.store.favourites.value).toEqual([]);
    h.call(0).answer.resolve([{ symbol: 'ETHUSDT' }]);
    await load;
    expect(h.store.favourites.value).toEqual([]);
  });

  it('keeps working in memory when storage refuses writes', async () => {
    const h = harness();
    h.storage.setItem = () => {
      throw new Error('QuotaExceededError');
    };
    h.account.token = null;
    h.store.initialise();
    expect(await h.store.toggleFavourite('ZECUSDT')).toBe(true);
    expect(h.store.favourites.value).toEqual(['BTCUSDT', 'ETHUSDT', 'SOLUSDT', 'ZECUSDT']);
    expect(console.warn).toHaveBeenCalledWith('[favs] 写入本地收藏失败');
  });
});
