import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ServiceError } from '../../core/api/serviceError';
import { DEFAULT_DISCOVER_PATH, DEFAULT_FEED_PATH, DEFAULT_RANK_PATH, feedPath } from './paths';
import { START, fakeSmartMoney, flush } from './smartMoneyClient.testutil';

const INDEX = 'qv-sm-cache:a@b.c:_index';
let smart: ReturnType<typeof fakeSmartMoney>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(START);
  localStorage.clear();
  smart = fakeSmartMoney();
});
afterEach(() => {
  smart.client.dispose();
  vi.useRealTimers();
});

const settle = <T>(promise: Promise<T>): Promise<{ value?: T; error?: Error }> =>
  promise.then(
    (value) => ({ value }),
    (error: unknown) => ({ error: error as Error }),
  );

describe('shared, cached reads', () => {
  it('shares one request per key and reuses a fresh answer for 5 s', async () => {
    const { client, answer, paths, sent } = smart;
    const first = client.feed();
    const second = client.feed();
    expect(paths()).toEqual([DEFAULT_FEED_PATH]);
    expect(sent[0]?.options).toMatchObject({ auth: true, timeout: 8_000 });
    await answer(DEFAULT_FEED_PATH, { items: [], as_of: 1 });
    expect(await first).toEqual({ items: [], as_of: 1 });
    expect(await second).toBe(await first);
    vi.setSystemTime(START + 4_999);
    await client.feed();
    expect(paths()).toHaveLength(1);
    vi.setSystemTime(START + 5_000);
    void client.feed();
    expect(paths()).toHaveLength(2);
  });

  it('re-reads an on-chain answer after 1 s while it is being collected', async () => {
    const { client, answer, paths, sent } = smart;
    void client.onchain('PEPE');
    expect(sent[0]?.options.timeout).toBeUndefined();
    await answer('onchain/PEPE', { status: 'collecting' });
    vi.setSystemTime(START + 1_000);
    void client.onchain('PEPE');
    expect(paths()).toEqual(['onchain/PEPE', 'onchain/PEPE']);
  });

  it('blocks a failing key in its retry gate, but not after a refusal', async () => {
    const { client, sent, paths } = smart;
    const unavailable = new ServiceError('HTTP 503', { status: 503 });
    const first = settle(client.subs());
    sent[0]?.answer.reject(unavailable);
    expect((await first).error).toBe(unavailable);
    expect((await settle(client.subs())).error).toBe(unavailable);
    expect(paths()).toEqual(['subs']);

    const refused = settle(client.coinIntel('BTC'));
    sent[1]?.answer.reject(new ServiceError('HTTP 404', { status: 404 }));
    await refused;
    void client.coinIntel('BTC');
    expect(paths()).toEqual(['subs', 'coins/BTC?window_min=60', 'coins/BTC?window_min=60']);
  });

  it('asks nothing while signed out', async () => {
    smart.session.token = null;
    expect((await settle(smart.client.subs())).error?.message).toBe('Account changed');
    expect(smart.sent).toHaveLength(0);
  });
});

describe('generations and invalidation', () => {
  it('drops answers that arrive after a write invalidated their class', async () => {
    const { client, answer } = smart;
    const feed = settle(client.feed());
    const rank = settle(client.leaderboard());
    const discovery = settle(client.discover());
    const unfollow = client.delSub(7);
    await answer('subs/7', null);
    await unfollow;
    await answer(DEFAULT_FEED_PATH, { items: [] });
    await answer(DEFAULT_RANK_PATH, { items: [] });
    await answer(DEFAULT_DISCOVER_PATH, { clues: [] });
    expect((await feed).error).toMatchObject({ name: 'AbortError', message: 'Veru changed' });
    expect((await discovery).error).toMatchObject({ message: 'Veru changed' });
    expect((await rank).value).toEqual({ items: [] }); // public: untouched by a write
  });

  it('lets "subs/seen" touch only the follow-scoped paths', async () => {
    const { client, answer } = smart;
    const feed = settle(client.feed());
    const discovery = settle(client.discover());
    const seen = client.seen({ id: 5, at: 9 });
    expect(JSON.stringify(smart.sent.at(-1)?.options.body)).toBe('{"id":5,"at":9}');
    await answer('subs/seen', {});
    await seen;
    await answer(DEFAULT_FEED_PATH, { items: [] });
    await answer(DEFAULT_DISCOVER_PATH, { clues: [] });
    expect((await feed).value).toEqual({ items: [] });
    expect((await discovery).error).toMatchObject({ message: 'Veru changed' });
  });

  it('drops everything at sign-out', async () => {
    const { client, answer } = smart;
    const rank = settle(client.leaderboard());
    window.dispatchEvent(new Event('qv:unauth'));
    await answer(DEFAULT_RANK_PATH, { items: [] });
    expect((await rank).error).toMatchObject({ message: 'Veru changed' });
  });

  it('empties the cached discovery and feed after an unfollow, in memory and storage, and announces it', async () => {
    const { client, answer, paths } = smart;
    void client.discover();
    await answer(DEFAULT_DISCOVER_PATH, { clues: [], as_of: 1 });
    void client.feed();
    await answer(DEFAULT_FEED_PATH, { items: [], as_of: 1 });
    void client.leaderboard();
    await answer(DEFAULT_RANK_PATH, { items: [], as_of: 1 });
    const announced = vi.fn();
    window.addEventListener('qv:smart-subscriptions', announced);
    const unfollow = client.delSub(7);
    await answer('subs/7', null);
    await unfollow;
    window.removeEventListener('qv:smart-subscriptions', announced);
    expect(announced).toHaveBeenCalledTimes(1);
    expect(client.cachedDiscovery()).toBeUndefined();
    expect(client.cachedFeed()).toBeUndefined();
    expect(client.cachedRank()).toEqual({ items: [], as_of: 1 });
    expect(JSON.parse(localStorage.getItem(INDEX) ?? 'null').data).toEqual([
      `qv-sm-cache:a@b.c:${DEFAULT_RANK_PATH}`,
    ]);
    void client.feed();
    expect(paths().at(-1)).toBe(DEFAULT_FEED_PATH);
  });

  it('fails a write whose account changed meanwhile, without announcing it', async () => {
    const { client, answer, session } = smart;
    void client.feed();
    await answer(DEFAULT_FEED_PATH, { items: [] });
    const announced = vi.fn();
    window.addEventListener('qv:smart-subscriptions', announced);
    const follow = settle(client.addSub('0x52908400098527886E0F7030069857D2E4169EE7'));
    expect(smart.sent.at(-1)?.options.body).toEqual({
      address: '0x52908400098527886e0f7030069857d2e4169ee7',
      min_amount_usd: 10_000,
    });
    session.token = 't2';
    await answer('subs', { id: 1 });
    window.removeEventListener('qv:smart-subscriptions', announced);
    expect((await follow).error).toMatchObject({ message: 'Account changed' });
    expect(announced).not.toHaveBeenCalled();
  });

  it('refuses a follow of an incomplete address before asking', async () => {
    expect((await settle(smart.client.addSub('0x12'))).error?.message).toBe('请输入完整的钱包地址');
    expect((await settle(smart.client.addSub(`dydx1${'q'.repeat(38)}`, 10_000, 'gmx'))).error).toBeDefined();
    expect(smart.sent).toHaveLength(0);
  });
});

describe('persisted copies', () => {
  it('keeps 16 keys per account: a key falling out takes its value with it', async () => {
    const { client, answer } = smart;
    for (let offset = 0; offset < 17; offset += 1) {
      void client.feed({ offset });
      await answer(feedPath({ offset }), { items: [offset] });
    }
    const index = JSON.parse(localStorage.getItem(INDEX) ?? 'null').data as string[];
    expect(index).toHaveLength(16);
    expect(index[0]).toBe(`qv-sm-cache:a@b.c:${feedPath({ offset: 1 })}`);
    expect(localStorage.getItem(`qv-sm-cache:a@b.c:${feedPath({ offset: 0 })}`)).toBeNull();
    expect(localStorage.getItem(`qv-sm-cache:a@b.c:${feedPath({ offset: 16 })}`)).not.toBeNull();
  });

  it('serves feeds for a day and other paths for five minutes after a restart', async () => {
    const { client, answer } = smart;
    void client.feed();
    await answer(DEFAULT_FEED_PATH, { items: ['f'] });
    void client.subs();
    await answer('subs', [{ wallet_id: 1 }]);
    const restarted = fakeSmartMoney();
    vi.setSystemTime(START + 299_999);
    expect(restarted.client.cached('subs')).toEqual([{ wallet_id: 1 }]);
    const later = fakeSmartMoney();
    vi.setSystemTime(START + 300_000);
    expect(later.client.cached('subs')).toBeUndefined();
    vi.setSystemTime(START + 86_399_999);
    expect(later.client.cachedFeed()).toEqual({ items: ['f'] });
    // A copy is only a first frame: it does not spare the read.
    void later.client.feed();
    expect(later.paths()).toEqual([DEFAULT_FEED_PATH]);
    restarted.client.dispose();
    later.client.dispose();
  });

  it('keeps each account apart', async () => {
    const { client, answer, session } = smart;
    void client.subs();
    await answer('subs', [{ wallet_id: 1 }]);
    session.email = 'other@b.c';
    expect(client.cached('subs')).toBeUndefined();
  });
});

describe('prefetch', () => {
  it('warms discovery, the default feed, the follow list and the leaderboard in order', async () => {
    const { client, answer, paths } = smart;
    const done = client.prefetch();
    expect(paths()).toEqual(['discover?window_min=60']);
    smart.sent[0]?.answer.reject(new ServiceError('HTTP 503', { status: 503 }));
    await flush();
    await answer(DEFAULT_FEED_PATH, {});
    await answer('subs', []);
    await answer(DEFAULT_RANK_PATH, {});
    await done;
    expect(paths()).toEqual([
      'discover?window_min=60',
      'feed?limit=30&min_amount=0&only_followed=false&only_open=false&only_verified=false&paged=true&sort=important',
      'subs',
      'leaderboard?tab=verified&limit=30&days=30',
    ]);
  });

  it('stops when told to, and asks all at once when parallel', async () => {
    let allowed = 1;
    const done = smart.client.prefetch({ canContinue: () => allowed-- > 0 });
    await smart.answer(DEFAULT_DISCOVER_PATH, {});
    await done;
    expect(smart.paths()).toEqual([DEFAULT_DISCOVER_PATH]);
    const other = fakeSmartMoney();
    void other.client.prefetch({ parallel: true, priority: 'high' });
    expect(other.paths()).toHaveLength(4);
    expect(other.sent[0]?.options.priority).toBe('high');
    other.client.dispose();
  });
});
