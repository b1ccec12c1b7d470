import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { removeAccountKeys } from './accountLocalData';
import { UserSettingsSync } from './userSettings';

function memoryStorage(seed: Record<string, string> = {}): Storage & { map: Map<string, string> } {
  const map = new Map(Object.entries(seed));
  return {
    map,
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

function harness(seed: Record<string, string> = {}, served: unknown = { settings: {} }) {
  const sent: { method: string; path: string; body?: unknown; timeout?: number }[] = [];
  const account = { token: 'tok-a' as string | null, email: 'a@x.io' };
  const storage = memoryStorage(seed);
  const sync = new UserSettingsSync({
    request: (path, options) => {
      sent.push({ method: options.method ?? 'GET', path, body: options.body, timeout: options.timeout });
      return options.method ? Promise.resolve(null) : Promise.resolve(served);
    },
    token: () => account.token,
    email: () => account.email,
    storage: () => storage,
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    randomUUID: () => 'uuid-1',
    now: () => 0,
  });
  return { sync, sent, account, storage };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('synced settings', () => {
  it('the service wins, and a key it lacks is pushed at once with the local value', async () => {
    const h = harness(
      { 'qv-school': '道氏', 'qv-ind-params': '{"MA":[5,10,20]}' },
      { settings: { 'qv-ind-params': '{"MA":[7,14,28]}', other: 'x' } },
    );
    await h.sync.pullSettings({ timeout: 2_000 });
    expect(h.sent[0]).toMatchObject({ method: 'GET', path: '/v1/user/settings', timeout: 2_000 });
    expect(h.storage.getItem('qv-ind-params')).toBe('{"MA":[7,14,28]}');
    expect(h.sync.pulled.value).toEqual({ 'qv-ind-params': '{"MA":[7,14,28]}' });
    expect(h.sent[1]).toEqual({
      method: 'PUT',
      path: '/v1/user/settings',
      body: { settings: { 'qv-ind-params': '{"MA":[7,14,28]}', 'qv-school': '道氏' } },
      timeout: undefined,
    });
  });

  it('drops a pull answered after the account changed', async () => {
    const h = harness({}, { settings: { 'qv-school': '缠论' } });
    const pull = h.sync.pullSettings();
    h.account.token = 'tok-b';
    await pull;
    expect(h.storage.getItem('qv-school')).toBeNull();
  });

  it('three changes within a second give one PUT 1,200 ms after the last; an immediate push goes now', () => {
    const h = harness({ 'qv-school': '缠论' });
    for (let i = 0; i < 3; i += 1) {
      h.sync.pushSettings();
      vi.advanceTimersByTime(400);
    }
    expect(h.sent).toEqual([]);
    vi.advanceTimersByTime(799);
    expect(h.sent).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(h.sent.map((call) => call.method)).toEqual(['PUT']);
    h.sync.pushSettings(true);
    expect(h.sent.map((call) => call.method)).toEqual(['PUT', 'PUT']);
  });

  it("never pushes one account's settings under the next", () => {
    const h = harness({ 'qv-school': '缠论' });
    h.sync.pushSettings();
    h.account.token = 'tok-b';
    vi.advanceTimersByTime(1_200);
    expect(h.sent).toEqual([]);
  });

  it('does nothing signed out', async () => {
    const h = harness({ 'qv-school': '缠论' });
    h.account.token = null;
    await h.sync.pullSettings();
    h.sync.pushSettings(true);
    await h.sync.pingActivity();
    expect(h.sent).toEqual([]);
  });

  it('pings with one stable device id', async () => {
    const h = harness();
    await h.sync.pingActivity();
    await h.sync.pingActivity();
    expect(h.sent.map((call) => call.body)).toEqual([
      { device_id: 'uuid-1', platform: 'web' },
      { device_id: 'uuid-1', platform: 'web' },
    ]);
    expect(h.storage.getItem('qv_device_id')).toBe('uuid-1');
  });

  it('sign-out removes every account key and keeps the device id', () => {
    const h = harness({
      'qv-ind-params': '{}',
      'qv-school': '缠论',
      qv_favs: '[]',
      'qv_favs:a@x.io': '[]',
      'qv_favs:b@x.io': '[]',
      'qv-last-analysis': 'x',
      'qv-last-analysis-v2:1': 'x',
      'qv-sm-cache:a@x.io:subs': 'x',
      qv_device_id: 'uuid-1',
      qv_theme: 'dark',
    });
    removeAccountKeys(h.storage);
    expect([...h.storage.map.keys()].sort()).toEqual(['qv_device_id', 'qv_theme']);
  });
});
