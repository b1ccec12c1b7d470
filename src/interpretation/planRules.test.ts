import { describe, expect, it } from 'vitest';
import { entryCopyText, exactNumberText, targetCopyText } from './exactNumber';
import {
  actionLabel,
  entryStyle,
  isEconomic,
  planState,
  planTargets,
  resolveBranches,
  scenarioState,
  UNECONOMIC_REASON,
} from './planRules';

const NOW = Date.parse('2025-03-01T08:00:00Z');
const LATER = '2025-03-01T09:00:00Z';
const EARLIER = '2025-03-01T07:00:00Z';

describe('planState', () => {
  const scenario = { side: 'long', direction: '做多', entry: 100 };

  it.each([
    [
      'an invalid status',
      { status: 'Cancelled', execution_blocked: true },
      'branch',
      'invalid',
      '方案已失效',
    ],
    [
      'an invalid lead status',
      { scenarios: [{ stage: 'advisory_structure_invalidated' }] },
      'execution',
      'invalid',
      '方案已失效',
    ],
    ['blocked', { execution_blocked: true, status: 'expired' }, 'branch', 'observing', '观望'],
    ['NO_TRADE', { direction: 'NO_TRADE' }, 'branch', 'observing', '观望'],
    [
      'insufficient data',
      { action: 'insufficient_data', scenarios: [scenario] },
      'execution',
      'observing',
      '观望',
    ],
    ['no scenarios', { scenarios: [] }, 'execution', 'observing', '观望'],
    [
      'a blocked lead',
      { preferred_side: 'short', scenarios: [scenario, { side: 'short', execution_blocked: true }] },
      'execution',
      'observing',
      '观望',
    ],
    ['expired status in branch mode', { state: 'EXPIRED' }, 'branch', 'expired', '入场条件已到期'],
    ['a passed deadline, review scope', { valid_until: EARLIER }, 'scenario', 'review', '需要重新复核'],
    [
      'a passed deadline, entry scope',
      { expires_at: EARLIER, expiry_scope: 'entry' },
      'scenario',
      'expired',
      '入场条件已到期',
    ],
    [
      'the lead deadline',
      { scenarios: [{ ...scenario, valid_until: EARLIER }] },
      'execution',
      'review',
      '需要重新复核',
    ],
    [
      'a confirmed reaction',
      { status: 'confirmed_reaction', valid_until: LATER },
      'branch',
      'confirmed',
      '分析时已确认',
    ],
    ['waiting', { valid_until: LATER }, 'branch', 'waiting', '等待确认'],
    ['an unreadable deadline', { valid_until: 'soon', expires_at: EARLIER }, 'branch', 'waiting', '等待确认'],
  ] as const)('%s', (_name, plan, mode, kind, label) => {
    expect(planState(plan, NOW, mode)).toMatchObject({ kind, label });
  });

  it('carries the deadline and the scope', () => {
    expect(planState({ valid_until: LATER }, NOW, 'branch')).toEqual({
      kind: 'waiting',
      label: '等待确认',
      until: Date.parse(LATER),
      scope: 'entry',
    });
    expect(planState({ valid_until: LATER, scenarios: [scenario] }, NOW, 'execution').scope).toBe('review');
    expect(planState({ valid_until: LATER }, Date.parse(LATER), 'branch').kind).toBe('expired');
  });
});

describe('scenarioState', () => {
  const scenario = { side: 'long', entry: 100, valid_until: LATER };

  it.each([
    ['its own state', {}, scenario, 'waiting'],
    ['the plan expired', { stage: 'expired' }, scenario, 'review'],
    [
      'the plan expired, entry scope from the plan',
      { status: 'expired', expiry_scope: 'entry' },
      scenario,
      'expired',
    ],
    ['the plan invalidated', { state: 'invalidated' }, scenario, 'invalid'],
    ['the plan blocked', { execution_blocked: true }, scenario, 'observing'],
    ['the plan without trade', { action: 'no_trade' }, scenario, 'observing'],
    ['an earlier plan deadline', { valid_until: EARLIER }, scenario, 'review'],
    [
      'a later plan deadline',
      { valid_until: '2025-03-02T00:00:00Z' },
      { ...scenario, valid_until: EARLIER, expiry_scope: 'entry' },
      'expired',
    ],
  ])('%s', (_name, plan, item, kind) => {
    expect(scenarioState(plan, item, NOW).kind).toBe(kind);
  });

  it('takes the earlier plan deadline', () => {
    expect(scenarioState({ expires_at: '2025-03-01T08:30:00Z' }, scenario, NOW).until).toBe(
      Date.parse('2025-03-01T08:30:00Z'),
    );
  });
});

describe('entryStyle', () => {
  const long = { direction: '做多', entry: 105 };

  it.each([
    ['above the price, long', long, 100, '突破追多', '突破追多触发', '等待突破追多'],
    ['below the price, long', { ...long, entry: 95 }, 100, '回踩做多', '回踩做多触发', '等待回踩做多'],
    ['below the price, short', { side: 'short', entry: 95 }, 100, '跌破追空', '跌破追空触发', '等待跌破追空'],
    [
      'above the price, short',
      { direction: '做空', entry: 105 },
      100,
      '反弹做空',
      '反弹做空触发',
      '等待反弹做空',
    ],
    ['within 1e-9 of the price', { ...long, entry: 100.0000000001 }, 100, '现价做多', '现价入场参考', null],
    [
      'a current price reference',
      { ...long, current_price_reference: true },
      undefined,
      '现价做多',
      '现价入场参考',
      null,
    ],
    [
      'a zone mean',
      { direction: '做多', entry_zone: [104, 106] },
      100,
      '突破追多',
      '突破追多触发',
      '等待突破追多',
    ],
    [
      'a zone holding the price',
      { direction: '做空', entry_zone: [99, 101] },
      100,
      '做空',
      '条件触发参考',
      null,
    ],
    ['a zone with a zero', { direction: '做多', entry_zone: [0, 106] }, 100, '做多', '条件触发参考', null],
    ['no reference price', long, 0, '做多', '条件触发参考', null],
    ['no entry', { side: 'long' }, 100, '做多', '条件触发参考', null],
  ])('%s', (_name, plan, reference, label, triggerLabel, pendingAction) => {
    expect(entryStyle(plan, reference, '缠论')).toEqual({ label, triggerLabel, pendingAction });
  });

  it.each([
    ['retest_close', 'long', '回踩确认后做多', '回试观察位（确认后另核入场价）', '回踩确认后做多'],
    ['advance_limit', 'short', '反弹做空', '计划入场参考', '反弹做空'],
    ['breakout_close', 'short', '等待跌破做空', '收盘确认参考', '等待跌破做空'],
    ['current_market', 'long', '现价做多', '允许现价参考', null],
  ])('joint school, %s %s', (executionType, side, label, triggerLabel, pendingAction) => {
    const plan = { side, execution_type: executionType, entry: 105 };
    expect(entryStyle(plan, 100, '道氏')).toEqual({ label, triggerLabel, pendingAction });
    // Other schools ignore the execution type and judge the entry against the price.
    expect(entryStyle(plan, 100, '缠论')?.label).toBe(side === 'long' ? '突破追多' : '反弹做空');
  });

  it('has none for NO_TRADE, an unknown side or no plan', () => {
    expect([
      entryStyle({ direction: 'NO_TRADE', side: 'long' }, 100, 'ICT/SMC'),
      entryStyle({ side: 'both', direction: '做多' }, 100, 'ICT/SMC'),
      entryStyle({ direction: '观望' }, 100, 'ICT/SMC'),
      entryStyle(undefined, 100, 'ICT/SMC'),
    ]).toEqual([null, null, null, null]);
  });

  it('names the action of a waiting execution plan after its preferred scenario', () => {
    const plan = {
      action: 'wait',
      action_label: '等待',
      preferred_side: 'short',
      scenarios: [
        { side: 'long', entry: 95 },
        { side: 'short', entry: 95 },
      ],
    };
    expect(actionLabel(plan, 100, '缠论')).toBe('等待跌破追空');
    expect(actionLabel({ ...plan, execution_blocked: true }, 100, '缠论')).toBe('等待');
    expect(actionLabel({ ...plan, action: 'enter' }, 100, '缠论')).toBe('等待');
    expect(actionLabel({ ...plan, scenarios: [{ side: 'short', entry: 100 }] }, 100, '缠论')).toBe('等待');
  });
});

describe('economy', () => {
  const branch = { direction: '做多', entry: 100, stop_loss: 99, tp1: 100.1 };

  it.each([
    ['reward below the cost', branch, false],
    ['(2 − 0.14)/(1 + 0.14) ≥ 1', { ...branch, tp1: 102 }, true],
    ['ratio just under 1', { ...branch, tp1: 101.2 }, false],
    ['a second target that pays', { ...branch, tp1: 100.5, tp2: 103 }, true],
    ['short', { direction: '做空', entry: 100, stop_loss: 101, tp1: 98 }, true],
    ['stop on the wrong side', { direction: '做空', entry: 100, stop_loss: 99, tp1: 90 }, false],
    ['no direction', { ...branch, tp1: 102, direction: 'NO_TRADE' }, false],
    ['no stop', { direction: '做多', entry: 100, tp1: 120 }, false],
  ])('%s', (_name, plan, economic) => {
    expect(isEconomic(plan)).toBe(economic);
  });

  const observation = {
    direction: 'NO_TRADE',
    status: 'observation',
    quality: 'uneconomic',
    label: '做多结构观察',
    watch_level: 100,
    blocked_reason: UNECONOMIC_REASON,
    scenario_role: '结构观察',
  };

  it('keeps tradable and NO_TRADE branches, prefers an economic supplement, demotes the rest', () => {
    const noTrade = { direction: 'NO_TRADE', label: '观望' };
    const supplement = { direction: '做空', entry: 100, stop_loss: 101, tp1: 97, label: '补充' };
    const resolved = resolveBranches({
      branches: {
        long: branch,
        short: { direction: '做空', entry: 100, stop_loss: 101, tp1: 99.9 },
        wait: noTrade,
      },
      supplemental_branches: { short: supplement },
    });
    expect(resolved.map(({ side, branch: shown }) => [side, shown])).toEqual([
      ['long', { ...branch, ...observation }],
      ['short', supplement],
      ['wait', noTrade],
    ]);
    expect(resolved[0]?.original).toBe(branch);
  });

  it('demotes the structure branch, else the supplement', () => {
    const weakSupplement = { direction: '做空', entry: 50, stop_loss: 51, tp1: 49.99, watch_level: 52 };
    const short = { direction: '做空', entry: 100, stop_loss: 101, tp1: 99.9 };
    const [fromStructure] = resolveBranches({
      branches: { short: { ...short, source_structure_id: 's1' } },
      supplemental_branches: { short: weakSupplement },
    });
    const [fromSupplement] = resolveBranches({
      branches: { short },
      supplemental_branches: { short: weakSupplement },
    });
    expect(fromStructure?.branch).toMatchObject({
      label: '做空结构观察',
      watch_level: 100,
      source_structure_id: 's1',
    });
    expect(fromSupplement?.branch).toMatchObject({ label: '做空结构观察', watch_level: 52, entry: 50 });
  });
});

describe('planTargets', () => {
  it.each([
    [
      'a target list',
      { targets: [{ price: 1, rr: 2 }, 3], tp1: 9 },
      [
        { ordinal: 1, price: 1, rr: 2 },
        { ordinal: 2, price: 3 },
      ],
    ],
    [
      'tp1 to tp3, rr falling back for the second',
      { tp1: 101, rr1: 1.5, tp2: 0, tp3: '103', rr3: 3, rr: 2 },
      [
        { ordinal: 1, price: 101, rr: 1.5 },
        { ordinal: 3, price: '103', rr: 3 },
      ],
    ],
    ['rr for target 2', { tp2: 102, rr: 2 }, [{ ordinal: 2, price: 102, rr: 2 }]],
    ['none', { targets: [] }, []],
  ])('%s', (_name, plan, targets) => {
    expect(planTargets(plan)).toEqual(targets);
  });
});

describe('exactNumberText', () => {
  it.each([
    ['1.5e-7', '0.00000015'],
    [1.5e-7, '0.00000015'],
    ['2e3', '2000'],
    ['  -1.25E+2 ', '-125'],
    ['1.50e1', '15'],
    ['12.3400', '12.3400'],
    ['+7', '+7'],
    [0.1 + 0.2, '0.30000000000000004'],
    [1e21, '1000000000000000000000'],
    ['1e4096', `1${'0'.repeat(4096)}`],
    ['1e4097', '—'],
    [`1${'0'.repeat(4096)}`, '—'],
    ['1.', '—'],
    ['.5', '—'],
    ['0x10', '—'],
    ['1,000', '—'],
    [Number.NaN, '—'],
    [Number.POSITIVE_INFINITY, '—'],
    [null, '—'],
    [true, '—'],
    [[1, '2e-1'], '1 – 0.2'],
  ])('%j → %s', (value, text) => {
    expect(exactNumberText(value)).toBe(text);
  });

  it('copies zones and prices exactly', () => {
    expect(entryCopyText({ entry: '1.5e-7' })).toBe('0.00000015');
    expect(entryCopyText({ entry_zone: [1, 2], entry: 1.5 })).toBe('1 – 2');
    expect(targetCopyText({ zone_low: 1, zone_high: '1e0', price: 3 })).toBe('3');
    expect(targetCopyText({ zone_low: 1, zone_high: 2, price: 3 })).toBe('1 – 2');
  });
});
