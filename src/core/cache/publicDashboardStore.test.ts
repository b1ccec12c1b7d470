import { describe, expect, it, vi } from 'vitest';
import { DAY, NOW, freshDatabaseEachTest } from './freshPage.testutil';

type Store = typeof import('./publicDashboardStore');
let store: Store;
const restart = freshDatabaseEachTest(
  () => import('./publicDashboardStore'),
  (loaded) => (store = loaded),
);

const channel = (version: unknown, data: unknown = { rows: [1] }) => ({ version, data });

describe('public dashboard channels', () => {
  it('keeps valid channels across a restart and ignores the rest', async () => {
    const written = await store.writeChannels({
      news: channel('v1'),
      'smart.discoveries.60': channel(7, []),
      weather: channel('v1'),
      fear: channel('', 1),
      ranks: { version: 'v2' },
      sparks: 'not a value',
    });
    expect(written).toBe(true);
    await restart();
    expect(await store.readChannels()).toEqual({
      news: channel('v1'),
      'smart.discoveries.60': channel(7, []),
    });
  });

  it('answers false when nothing is worth writing', async () => {
    expect(await store.writeChannels({ weather: channel('v1') })).toBe(false);
  });

  it('forgets channels after 7 days, in memory and in the store', async () => {
    await store.writeChannels({ news: channel('v1') });
    vi.setSystemTime(NOW + 7 * DAY - 1);
    expect(Object.keys(await store.readChannels())).toEqual(['news']);
    vi.setSystemTime(NOW + 7 * DAY);
    expect(await store.readChannels()).toEqual({});
    await restart();
    expect(await store.readChannels()).toEqual({});
  });

  it('refuses a value over 1 MiB and keeps 8 MiB in all, newest first', async () => {
    const nearlyMiB = 'x'.repeat(520_000); // about 1 MB of estimate
    expect(await store.writeChannels({ market: channel('v', 'x'.repeat(525_000)) })).toBe(false);
    const names = store.PUBLIC_DASHBOARD_CHANNELS.slice(0, 9);
    for (const [i, name] of names.entries()) {
      vi.setSystemTime(NOW + i);
      expect(await store.writeChannels({ [name]: channel(`v${i}`, nearlyMiB) })).toBe(true);
    }
    expect(Object.keys(await store.readChannels()).sort()).toEqual(names.slice(1).sort());
    await restart();
    expect(Object.keys(await store.readChannels()).sort()).toEqual(names.slice(1).sort());
  });

  it('answers the memory copy when the database cannot be opened', async () => {
    vi.stubGlobal('indexedDB', undefined);
    await restart();
    expect(await store.writeChannels({ news: channel('v1') })).toBe(false);
    expect(await store.readChannels()).toEqual({ news: channel('v1') });
  });

  it('hands out copies, so a caller’s change does not reach the cache', async () => {
    const value = channel('v1', { rows: [1] });
    await store.writeChannels({ news: value });
    (value.data as { rows: number[] }).rows.push(2);
    expect((await store.readChannels()).news?.data).toEqual({ rows: [1] });
  });
});
