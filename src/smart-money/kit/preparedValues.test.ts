import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  INITIAL_SMART_DASHBOARD_STATE,
  onSmartDashboardState,
  setSmartDashboardState,
  smartDashboardState,
} from '../../core/smartDashboardState';
import { listenSmartDashboard, type DashboardViews } from './dashboardViews';
import { HOME_INSIGHTS_KEY } from './homeInsights';
import { DEFAULT_DISCOVER_PATH, DEFAULT_FEED_PATH } from './paths';
import { START, fakeSmartMoney } from './smartMoneyClient.testutil';

let smart: ReturnType<typeof fakeSmartMoney>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(START);
  localStorage.clear();
  smart = fakeSmartMoney();
});
afterEach(() => {
  smart.client.dispose();
  setSmartDashboardState(INITIAL_SMART_DASHBOARD_STATE);
  vi.useRealTimers();
});

const member = (wallet_id: number, address: string) => ({ wallet_id, address, side: 'long', amount_usd: 1 });
const discovery = (as_of: number) => ({
  as_of,
  clues: [{ id: 'c', members: [member(1, '0xAA'), member(1, '0xaa'), member(2, '0xbb'), member(3, '0xcc')] }],
  named_actions: [{ id: 'n', wallet_id: 3 }],
});

describe('acceptPrepared', () => {
  it('lays the follow state over a prepared discovery and carries unread', async () => {
    const { client, answer } = smart;
    void client.subs();
    await answer('subs', [{ wallet_id: 1 }, { wallet: { id: 3 } }]);
    void client.discover();
    await answer(DEFAULT_DISCOVER_PATH, { ...discovery(1), unread: 4 });
    expect(client.acceptPrepared(DEFAULT_DISCOVER_PATH, discovery(2))).toBe(true);
    const taken = client.cachedDiscovery() ?? {};
    expect(taken.clues?.[0]?.members?.map((m) => m.followed)).toEqual([true, true, false, true]);
    expect(taken.clues?.[0]?.followed_count).toBe(2); // 0xAA and 0xaa are one address
    expect(taken.named_actions?.[0]?.followed).toBe(true);
    expect(taken.unread).toBe(4);
  });

  it.each([
    ['signed out', () => (smart.session.token = null), DEFAULT_DISCOVER_PATH],
    ['a path it does not serve', () => {}, 'discover?window_min=30'],
    [
      'a filtered feed',
      () => {},
      'feed?limit=30&min_amount=0&only_followed=true&only_open=false&only_verified=false&paged=true&sort=important',
    ],
  ])('ignores a value when %s', (_name, arrange, path) => {
    arrange();
    expect(smart.client.acceptPrepared(path, discovery(2))).toBe(false);
  });

  it('ignores a value older than the cached one, and keeps prepared values in memory only', async () => {
    const { client, answer, paths } = smart;
    void client.feed();
    await answer(DEFAULT_FEED_PATH, { items: ['fetched'], as_of: 10 });
    expect(client.acceptPrepared(DEFAULT_FEED_PATH, { items: ['older'], as_of: 9 })).toBe(false);
    expect(client.cachedFeed()).toEqual({ items: ['fetched'], as_of: 10 });
    expect(client.acceptPrepared(DEFAULT_FEED_PATH, { items: ['newer'], as_of: 11 })).toBe(true);
    expect(
      JSON.parse(localStorage.getItem(`qv-sm-cache:a@b.c:${DEFAULT_FEED_PATH}`) ?? 'null').data.items,
    ).toEqual(['fetched']);
    vi.setSystemTime(START + 39_999);
    expect(await client.feed()).toEqual({ items: ['newer'], as_of: 11 });
    expect(paths()).toHaveLength(1);
    vi.setSystemTime(START + 40_000);
    void client.feed();
    expect(paths()).toHaveLength(2);
  });

  it('hands the prepared views to a dashboard listener on a smart-money delivery', () => {
    const { client } = smart;
    setSmartDashboardState({ window: 240 });
    const seen: DashboardViews[] = [];
    const stop = listenSmartDashboard(client, smartDashboardState, (views) => seen.push(views));
    client.acceptPrepared('discover?window_min=240', discovery(5));
    window.dispatchEvent(new CustomEvent('qv:dashboard', { detail: { delayed: false, channels: ['news'] } }));
    window.dispatchEvent(
      new CustomEvent('qv:dashboard', { detail: { delayed: false, channels: ['smart'] } }),
    );
    stop();
    window.dispatchEvent(
      new CustomEvent('qv:dashboard', { detail: { delayed: false, channels: ['smart'] } }),
    );
    expect(seen).toHaveLength(1);
    expect(seen[0]?.discovery?.as_of).toBe(5);
    expect(seen[0]?.feed).toBeUndefined();
  });
});

describe('smart dashboard state', () => {
  it('starts at the feed defaults and reports real changes only', () => {
    expect(smartDashboardState()).toEqual({
      tab: 'feed',
      window: 60,
      mode: 'important',
      rank: 'verified',
      detail: false,
      filtered: false,
    });
    const heard: unknown[] = [];
    const stop = onSmartDashboardState((state) => heard.push(state.window));
    setSmartDashboardState({ window: 60 });
    setSmartDashboardState({ window: 90 as 60 });
    setSmartDashboardState({ window: 1440 });
    stop();
    expect(heard).toEqual([1440]);
  });
});

const homeAnswer = {
  as_of: START,
  clues: [
    {
      id: 'c',
      symbol: 'BTC',
      followed_count: 2,
      extra: 'x',
      members: [
        {
          wallet_id: 1,
          address: '0xaa',
          followed: true,
          identity: { name: '甲', status: 'confirmed', notes: 'n' },
        },
      ],
    },
  ],
  named_actions: [{ id: 'n', followed: true, action_text: '开多' }],
  followed_actions: [{ id: 'f' }],
  unread: 3,
  signals: { BTC: { long_usd: 1, long_pct: 60, secret: 1 } },
};

describe('home insights', () => {
  it('reuses the account copy for 30 s and keeps only public fields on the machine', async () => {
    const { client, sent } = smart;
    const first = client.loadHomeInsights();
    expect(sent[0]).toMatchObject({
      path: '/v1/smart-money/home-insights',
      options: { priority: 'high', timeout: 8_000 },
    });
    sent[0]?.answer.resolve(homeAnswer);
    expect(await first).toBe(homeAnswer);
    vi.setSystemTime(START + 29_999);
    expect(await client.loadHomeInsights()).toBe(homeAnswer);
    expect(sent).toHaveLength(1);
    const stored = JSON.parse(localStorage.getItem(HOME_INSIGHTS_KEY) ?? 'null');
    expect(stored.data).toEqual({
      as_of: START,
      clues: [
        {
          id: 'c',
          symbol: 'BTC',
          members: [{ wallet_id: 1, address: '0xaa', identity: { name: '甲', status: 'confirmed' } }],
        },
      ],
      named_actions: [{ id: 'n', action_text: '开多' }],
      signals: { BTC: { long_usd: 1, long_pct: 60 } },
    });
    window.dispatchEvent(new Event('qv:unauth'));
    smart.session.token = null;
    expect(client.cachedHomeInsights()).toEqual(stored.data);
    vi.setSystemTime(START + 21_600_000);
    expect(client.cachedHomeInsights()).toBeUndefined();
  });

  it('fails a malformed answer and keeps the previous copy', async () => {
    const { client, sent } = smart;
    const first = client.loadHomeInsights();
    sent[0]?.answer.resolve(homeAnswer);
    await first;
    const second = client.loadHomeInsights({ force: true });
    sent[1]?.answer.resolve({ as_of: 'never', clues: [] });
    await expect(second).rejects.toThrow('重点线索暂时不可用');
    expect(client.cachedHomeInsights()).toBe(homeAnswer);
  });

  it('takes a newer prepared value but keeps the account’s followed actions', async () => {
    const { client, sent } = smart;
    const first = client.loadHomeInsights();
    sent[0]?.answer.resolve(homeAnswer);
    await first;
    expect(client.acceptPreparedHomeInsights({ as_of: START - 1, clues: [] })).toBe(false);
    expect(client.acceptPreparedHomeInsights({ as_of: START + 1, clues: [] })).toBe(true);
    expect(client.cachedHomeInsights()).toEqual({
      as_of: START + 1,
      clues: [],
      followed_actions: [{ id: 'f' }],
    });
  });

  it('drops an answer that arrives for another account', async () => {
    const { client, sent, session } = smart;
    const first = client.loadHomeInsights();
    session.token = 't2';
    sent[0]?.answer.resolve(homeAnswer);
    await expect(first).rejects.toMatchObject({ name: 'AbortError', message: 'Account changed' });
  });
});
