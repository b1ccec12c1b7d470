import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ServiceError } from '../api/serviceError';

vi.mock('../api/serviceClient', () => ({ request: vi.fn() }));

const NOW = 1_700_000_000_000;
type Views = typeof import('./publicViews');
let views: Views;
let request: ReturnType<typeof vi.fn>;

// A request whose answer the test decides later.
function pendingAnswer() {
  let answer!: (value: unknown) => void;
  let refuse!: (error: unknown) => void;
  request.mockReturnValueOnce(
    new Promise((resolve, reject) => {
      answer = resolve;
      refuse = reject;
    }),
  );
  return { answer, refuse };
}

async function reloadModule(): Promise<void> {
  vi.resetModules();
  views = await import('./publicViews');
  request = vi.mocked((await import('../api/serviceClient')).request) as unknown as ReturnType<typeof vi.fn>;
}

beforeEach(async () => {
  localStorage.clear();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
  vi.spyOn(Math, 'random').mockReturnValue(0);
  await reloadModule();
  request.mockReset();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('peekPublicVeru', () => {
  it('answers from memory, then from local storage after a restart, for 7 days', async () => {
    views.storePublicVeru('/fear-greed', { value: 40 });
    expect(views.peekPublicVeru('/fear-greed')).toEqual({ value: 40 });
    await reloadModule();
    expect(views.peekPublicVeru('/fear-greed')).toEqual({ value: 40 });
    vi.setSystemTime(NOW + 7 * 86_400_000);
    expect(views.peekPublicVeru('/fear-greed')).toBeUndefined();
  });

  it.each([
    ['/v1/news/list?kind=crypto&limit=30', 'qv_c_news_crypto', [{ id: 1 }], { items: [{ id: 1 }] }],
    ['/v1/news/list?kind=macro&limit=30', 'qv_c_news_crypto', [{ id: 1 }], undefined],
    ['/v1/news/macro?limit=3', 'qv_c_news_macro', [{ id: 2 }], { items: [{ id: 2 }] }],
    ['/market/longshort?symbol=BTCUSDT&period=1h', 'qv_c_ls:BTCUSDT:1h', { rows: [] }, { rows: [] }],
    ['/market/longshort?symbol=BTCUSDT&period=1h', 'qv_c_ls:BTCUSDT:5m', { rows: [] }, undefined],
    ['/market/liquidations?symbol=SOLUSDT', 'qv_c_liq:SOLUSDT', { total: 1 }, { total: 1 }],
    ['/market/fund-flows?period=4h', 'qv_c_flow:4h', { flows: [] }, { flows: [] }],
    ['/ticker?symbol=BTCUSDT', 'qv_c_liq:BTCUSDT', { total: 1 }, undefined],
  ])('falls back for %s to the older key %s', (path, key, stored, expected) => {
    localStorage.setItem(key, JSON.stringify({ ts: NOW - 1_000, data: stored }));
    expect(views.peekPublicVeru(path)).toEqual(expected);
  });
});

describe('storePublicVeru', () => {
  const storedKeys = () =>
    Object.keys(localStorage).filter((key) => key.startsWith('qv_public_veru:') && !key.endsWith('_index'));

  it('keeps the 64 most recently written paths in local storage', () => {
    for (let i = 0; i < 65; i += 1) views.storePublicVeru(`/p${i}`, i);
    expect(storedKeys()).toHaveLength(64);
    expect(localStorage.getItem('qv_public_veru:/p0')).toBeNull();
    expect(localStorage.getItem('qv_public_veru:/p64')).not.toBeNull();
    views.storePublicVeru('/p1', 'again'); // moves to the newest place
    views.storePublicVeru('/p65', 65);
    expect(localStorage.getItem('qv_public_veru:/p1')).not.toBeNull();
    expect(localStorage.getItem('qv_public_veru:/p2')).toBeNull();
  });

  it('removes only keys of this cache whatever a damaged index lists', () => {
    localStorage.setItem('qv_token', 'native-session-v1');
    const index = ['qv_token', ...Array.from({ length: 64 }, (_, i) => `qv_public_veru:/old${i}`)];
    localStorage.setItem('qv_public_veru:_index', JSON.stringify({ ts: NOW, data: index }));
    views.storePublicVeru('/new', 1);
    expect(localStorage.getItem('qv_token')).toBe('native-session-v1');
  });

  it('starts a new index when the stored one is damaged', () => {
    localStorage.setItem('qv_public_veru:_index', '{broken');
    views.storePublicVeru('/a', 1);
    expect(JSON.parse(localStorage.getItem('qv_public_veru:_index') ?? '').data).toEqual([
      'qv_public_veru:/a',
    ]);
  });

  it('keeps shared values in memory only, at most 64 entries', () => {
    views.storePublicVeru('/shared', 1, { shared: true });
    expect(storedKeys()).toEqual([]);
    for (let i = 0; i < 64; i += 1) views.storePublicVeru(`/m${i}`, i, { shared: true });
    expect(views.peekPublicVeru('/shared')).toBeUndefined();
    expect(views.peekPublicVeru('/m0')).toBe(0);
  });
});

describe('fetchPublicVeru', () => {
  it('shares a running read and stores its answer', async () => {
    const { answer } = pendingAnswer();
    const first = views.fetchPublicVeru('/fear-greed');
    const second = views.fetchPublicVeru('/fear-greed');
    answer({ value: 50 });
    expect(await Promise.all([first, second])).toEqual([{ value: 50 }, { value: 50 }]);
    expect(request).toHaveBeenCalledTimes(1);
    expect(request).toHaveBeenCalledWith('/fear-greed', { auth: false, timeout: 8_000 });
    expect(views.peekPublicVeru('/fear-greed')).toEqual({ value: 50 });
  });

  it.each([
    ['a direct answer', false, 4_999, 0],
    ['a direct answer', false, 5_000, 1],
    ['a dashboard value', true, 44_999, 0],
    ['a dashboard value', true, 45_000, 1],
  ])('reuses %s (shared %s) aged %i ms: %i new reads', async (_name, shared, age, reads) => {
    views.storePublicVeru('/v', 'cached', { shared });
    request.mockResolvedValue('fresh');
    vi.setSystemTime(NOW + age);
    await views.fetchPublicVeru('/v');
    expect(request).toHaveBeenCalledTimes(reads);
  });

  it('blocks a path for about 20 s after three failures of 503, then asks again', async () => {
    const down = new ServiceError('down', { status: 503 });
    request.mockRejectedValue(down);
    for (const wait of [0, 5_000, 10_000]) {
      vi.setSystemTime(Date.now() + wait);
      await expect(views.fetchPublicVeru('/market/big-trades')).rejects.toBe(down);
    }
    expect(request).toHaveBeenCalledTimes(3);
    vi.setSystemTime(Date.now() + 19_999);
    await expect(views.fetchPublicVeru('/market/big-trades')).rejects.toBe(down);
    expect(request).toHaveBeenCalledTimes(3);
    vi.setSystemTime(Date.now() + 1);
    request.mockResolvedValueOnce({ rows: [] });
    await expect(views.fetchPublicVeru('/market/big-trades')).resolves.toEqual({ rows: [] });
  });

  it('does not block a path after a 404', async () => {
    const gone = new ServiceError('gone', { status: 404 });
    request.mockRejectedValueOnce(gone).mockResolvedValueOnce({ ok: 1 });
    await expect(views.fetchPublicVeru('/v1/news/detail?id=1')).rejects.toBe(gone);
    await expect(views.fetchPublicVeru('/v1/news/detail?id=1')).resolves.toEqual({ ok: 1 });
  });
});
