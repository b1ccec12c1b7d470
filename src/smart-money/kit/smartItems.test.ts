import { describe, expect, it } from 'vitest';
import { actorName, clueLabel, clueSummary, clueTitle, isValidIdentity } from './clueTexts';
import type { Clue, NamedAction, WalletAction, WalletIdentity } from './records';
import { buildSmartItems, namedActionItems } from './smartItems';

const NOW = Date.UTC(2026, 2, 1, 12, 0, 0);
const minutesAgo = (minutes: number) => new Date(NOW - minutes * 60_000).toISOString();
const EVM = '0x52908400098527886e0f7030069857d2e4169ee7';
const DUE = minutesAgo(-60 * 24);

const identity = (status: string, name = '鲸鱼甲', review_due_at = DUE): WalletIdentity => ({
  id: 1,
  name,
  status,
  review_due_at,
});

function clue(id: string, symbol: string, minutes: number, extra: Partial<Clue> = {}): Clue {
  return {
    id,
    kind: 'same',
    symbol,
    direction: 'long',
    window_min: 60,
    amount_usd: 50_000,
    latest_at: minutesAgo(minutes),
    title: `${symbol} 同向`,
    ...extra,
  };
}

function action(id: string, minutes: number, extra: Partial<WalletAction> = {}): WalletAction {
  return {
    id,
    wallet_id: 'w1',
    address: EVM,
    platform: 'gmx',
    symbol: 'BTC',
    side: 'long',
    action: 'open',
    action_text: '开多',
    amount_usd: 120_000,
    ended_at: minutesAgo(minutes),
    identity: identity('confirmed'),
    ...extra,
  };
}

describe('identities and clue texts', () => {
  it('shows an identity only while it is valid', () => {
    const cases: Array<[WalletIdentity | null, string]> = [
      [identity('confirmed'), '鲸鱼甲'],
      [identity('reported'), '鲸鱼甲'],
      [identity('suspected'), '疑似鲸鱼甲'],
      [identity('confirmed', '鲸鱼甲', minutesAgo(1)), '0x5290…9ee7'],
      [identity('withdrawn'), '0x5290…9ee7'],
      [identity('confirmed', '  '), '0x5290…9ee7'],
      [null, '0x5290…9ee7'],
    ];
    expect(cases.map(([who]) => actorName({ address: EVM, identity: who }, NOW))).toEqual(
      cases.map(([, name]) => name),
    );
    expect(isValidIdentity(identity('confirmed', '甲', 'not a date'), NOW)).toBe(false);
  });

  it('labels, titles and summarises clues', () => {
    const divergence: Clue = {
      kind: 'divergence',
      long_amount_usd: 1250,
      short_amount_usd: 1000,
      long_address_count: 3,
      short_address_count: 2,
    };
    const unchecked: Clue = { ...divergence, short_amount_usd: 0 };
    const persistent: Clue = { kind: 'persistent', amount_usd: 2_000_000, followed_count: 2, title: '标题' };
    expect([clueLabel(divergence), clueTitle(divergence), clueSummary(divergence)]).toEqual([
      '增多略占优',
      '增多金额略占优',
      '3个地址增多 1,250 USD， 2个地址增空 1,000 USD',
    ]);
    expect([clueLabel(unchecked), clueTitle(unchecked)]).toEqual(['数据待核对', '两侧增仓金额待核对']);
    expect([clueLabel(persistent), clueTitle(persistent), clueSummary(persistent)]).toEqual([
      '持续建仓',
      '标题',
      '近24h增加动作累计 200.0 万 USD · 2 个已关注地址',
    ]);
    expect(clueLabel({ kind: 'x', direction: 'short' })).toBe('同向加空');
    expect(clueSummary({ kind: 'x', amount_usd: 9_000 })).toBe('增加动作合计 9,000 USD');
  });
});

describe('namedActionItems', () => {
  it('keeps valid named actions of the window and maps them', () => {
    const actions: NamedAction[] = [
      action('1', 5, { followed: true }),
      action('suspected', 5, { identity: identity('suspected') }),
      action('old', 61),
      action('future', -1),
      action('bad venue', 5, { platform: 'dydx' }),
      action('bad kind', 5, { action: 'liquidate' }),
      action('zero', 5, { amount_usd: 0 }),
      action('other coin', 5, { symbol: 'ETH' }),
    ];
    expect(namedActionItems(actions, 60, NOW, 'BTC')).toEqual([
      {
        id: 'named-action:1',
        kind: 'named_action',
        symbol: 'BTC',
        amount_usd: 120_000,
        latest_at: minutesAgo(5),
        followed_count: 1,
        action: 'open',
      },
    ]);
    expect(namedActionItems(actions, 60, NOW).map((item) => item.id)).toContain('named-action:other coin');
  });
});

describe('buildSmartItems', () => {
  it('takes one item per category in turn, unread and newest first, at most 16', () => {
    const clues = [
      ...Array.from({ length: 10 }, (_, i) => clue(`f${i}`, `FAV${i}`, i + 1)),
      ...Array.from({ length: 10 }, (_, i) => clue(`d${i}`, `NEW${i}`, i + 1)),
    ];
    const symbols = clues.slice(0, 10).map((c) => `${c.symbol}USDT`);
    const followedActions = [action('a1', 3, { followed: true }), action('a2', 2, { followed: true })];
    const namedActions = [
      action('a2', 2),
      action('n1', 4),
      action('n2', 1, { identity: identity('suspected') }),
    ];
    const items = buildSmartItems(
      { clues, symbols, namedActions, followedActions },
      NOW,
      new Set([`a2:${minutesAgo(2)}:120000`]),
    );
    expect(items).toHaveLength(16);
    expect(items.slice(0, 8).map((item) => item.id)).toEqual([
      'clue:f0',
      'wallet-action:a1', // unread before the newer, read a2
      'wallet-action:n1', // a2 is followed already; n2 is only suspected
      'clue:d0',
      'clue:f1',
      'wallet-action:a2',
      'clue:d1',
      'clue:f2',
    ]);
    expect(items[0]).toMatchObject({
      category: 'favorite',
      tag: '自选',
      heading: 'FAV0 · FAV0 同向',
      summary: '近1h · 增加动作合计 5.0 万 USD',
      direction: 'long',
      readKey: `f0:${minutesAgo(1)}:50000:undefined:undefined`,
    });
    expect(items[1]).toMatchObject({
      tag: '关注',
      heading: '鲸鱼甲 · 开多 BTC',
      summary: '12.0 万 USD · GMX · 3 分钟前',
    });
  });

  it('skips repeated symbols, stale, future and unreadable clues', () => {
    const clues = [
      clue('stale', 'BTC', 61),
      clue('first', 'BTC', 5),
      clue('second', 'BTC', 1),
      clue('future', 'ETH', -1),
      clue('unreadable', 'SOL', 0, { latest_at: 'soon' }),
      clue('no symbol', '', 1),
      clue('four hours', 'DOGE', 200, { window_min: 240 }),
    ];
    expect(buildSmartItems({ clues }, NOW).map((item) => item.id)).toEqual(['clue:first', 'clue:four hours']);
  });

  it('never returns more than 16 items', () => {
    const clues = Array.from({ length: 40 }, (_, i) => clue(`c${i}`, `C${i}`, 1));
    expect(buildSmartItems({ clues }, NOW)).toHaveLength(16);
  });
});
