import { describe, expect, it } from 'vitest';
import {
  actionLabel,
  averageHoldText,
  formatQuantity,
  profitFactorText,
  sideText,
  storyBasisLine,
  storyStatusText,
  walletTags,
  winRateText,
} from './walletTexts';

const positions = (...values: unknown[]) => values.map((position_value) => ({ position_value }));

describe('walletTags', () => {
  it.each([
    ['80/20 is concentrated', {}, positions(80, 20), ['持仓集中']],
    ['60/40 is not', {}, positions(60, 40), []],
    ['exactly 70 %', {}, positions(70, 30), ['持仓集中']],
    ['one position', {}, positions(5), ['持仓集中']],
    ['no value at all', {}, positions(0, 0), []],
    ['unreadable values are left out', {}, positions('x', 60, 40), []],
    [
      'observation only, long holds, unverified',
      { observation_only: true, avg_hold_hours: 24, history_verified: false },
      [],
      ['持仓观察', '低频调仓', '历史不足'],
    ],
    ['short holds, verified', { avg_hold_hours: 23.9, history_verified: true }, [], ['历史完整']],
  ])('%s', (_name, wallet, list, expected) => {
    expect(walletTags(wallet, list)).toEqual(expected);
  });
});

describe('story texts', () => {
  it.each([
    [{ status: 'awaiting_update' }, '等待持仓更新'],
    [{ status: 'closed' }, '持仓已结束'],
    [{ status: 'last_observed_closed' }, '已观察到仓位归零'],
    [
      { status: 'open', actions: [{ action: 'open' }, { action: 'add' }, { action: 'add' }] },
      '观察到 2 次加仓',
    ],
    [{ status: 'whatever', actions: [{ action: 'open' }] }, '持仓观察中'],
    [{ actions: 'none' }, '持仓观察中'],
  ])('status of %j', (story, expected) => {
    expect(storyStatusText(story)).toBe(expected);
  });

  it('basis line: start, evidence and an incomplete start', () => {
    const started_at = '2024-05-01T12:00:00Z';
    const time = storyBasisLine({ started_at, basis: 'fills' }).split(' · ')[0];
    expect(time).toMatch(/^\d\d-\d\d \d\d:\d\d$/);
    expect(storyBasisLine({ started_at, basis: 'snapshot' })).toBe(`${time} · 快照观察`);
    expect(storyBasisLine({ started_at, basis: 'fills', incomplete_start: true })).toBe(
      `${time} · 成交记录 · 起点不完整`,
    );
    expect(storyBasisLine({ basis: 'snapshot' })).toBe('— · 快照观察');
  });
});

describe('action labels', () => {
  it.each([
    ['open', 'long', '开多'],
    ['add', 'short', '加空'],
    ['reduce', 'long', '减多'],
    ['close', 'short', '平空'],
    ['liquidate', 'long', '观察多'],
    ['open', 'sideways', '开空'],
    ['toString', 'long', '观察多'],
  ])('%s %s', (action, side, expected) => {
    expect(actionLabel(action, side)).toBe(expected);
  });
});

describe('number texts', () => {
  it.each([
    [0.000012345678, '0.00001235'],
    [0.5, '0.5'],
    [1, '1'],
    [67_250.456, '67,250.46'],
    ['1234.5', '1,234.5'],
    [-0.25, '−0.25'],
    [null, '—'],
    ['abc', '—'],
  ])('quantity %j', (value, expected) => {
    expect(formatQuantity(value)).toBe(expected);
  });

  it('sides, win rate, profit factor and holding days', () => {
    expect([sideText('long'), sideText('short'), sideText('flat')]).toEqual(['多仓', '空仓', '—']);
    expect([winRateText(0.5734), winRateText(1), winRateText(undefined)]).toEqual(['57.3%', '100.0%', '—']);
    expect([profitFactorText(1.987), profitFactorText('2'), profitFactorText(null)]).toEqual([
      '1.99',
      '2.00',
      '—',
    ]);
    expect([averageHoldText(36), averageHoldText(2.4), averageHoldText('x')]).toEqual(['1.5', '0.1', '—']);
  });
});
