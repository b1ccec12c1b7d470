import { describe, expect, it } from 'vitest';
import { fullPlanText } from './fullPlanText';

const NOW = Date.parse('2025-03-01T08:00:00Z');
const packet = {
  symbol: 'BTCUSDT',
  market_type: 'perpetual',
  exchange: 'binance',
  school: 'ICT/SMC',
  timeframe: '1h',
  reference_price: '6.5e4',
};
const header = [
  'RI Duda · 方案',
  '交易对：BTCUSDT',
  '市场：perpetual',
  '交易所：binance',
  '分析方法：ICT/SMC',
  '分析周期：1h',
  '分析时间（原记录）：2025-03-01T07:00:00Z',
  '报告 ID：42',
  '分析时参考价：65000',
];
const closing = ['', '价位和时间来自原报告；查看时状态不代表已开仓或已获利。'];
const text = (analysis: unknown) =>
  fullPlanText({ analysis, packet, analyzedAt: '2025-03-01T07:00:00Z', reportId: 42, now: NOW });

describe('fullPlanText', () => {
  it('writes an execution plan with its scenarios as delivered', () => {
    const analysis = {
      bias: '看多',
      summary: 'BOS 后回踩\u0007',
      execution_plan: {
        status: 'active',
        stage: 'armed',
        assessment: '结构完整',
        action_label: '等待回踩',
        confirmation: '1小时收盘站稳',
        valid_until: '2025-03-01T10:00:00Z',
        expiry_scope: 'entry',
        preferred_side: 'long',
        cancellation: '跌破 63000',
        scenarios: [
          { side: 'short', label: '反弹做空', entry: 66000, stop_loss: 67000, targets: [] },
          {
            side: 'long',
            entry_zone: [64000, '6.45e4'],
            entry: 64200,
            stop: 63000,
            stop_loss: 1,
            targets: [{ price: 66000, zone_low: 65800, zone_high: 66200, rr: 2.1 }, { price: '1.5e-7' }],
            valid_until: '2025-03-01T09:00:00+00:00',
          },
        ],
      },
      presentation: { report: '## 报告\n正文' },
    };
    expect(text(analysis)).toBe(
      [
        ...header,
        '分析方向：看多',
        '盘面解读：BOS 后回踩',
        '',
        '本次方案',
        '总状态（查看时）：等待确认',
        '原始总状态：active / armed',
        '结构完整',
        '原动作说明：等待回踩',
        '确认条件：1小时收盘站稳',
        '原计划截止：2025-03-01T10:00:00Z',
        '',
        '备选方案 1 · 反弹做空',
        '状态（查看时）：等待确认',
        '方向：short',
        '确认条件：1小时收盘站稳',
        '原入场参考：66000',
        '原止损参考：67000',
        '目标：未提供',
        // The plan's deadline, not the scenario's own text: written in ISO form.
        '原入场条件截止：2025-03-01T10:00:00.000Z',
        '',
        '主方案 2 · long',
        '状态（查看时）：等待确认',
        '方向：long',
        '确认条件：1小时收盘站稳',
        '原入场参考：64000 – 64500（参考价 64200）',
        '原止损参考：63000',
        '目标1：65800 – 66200（参考价 66000）；原 RR 2.1',
        '目标2：0.00000015',
        '原入场条件截止：2025-03-01T09:00:00+00:00',
        '总失效条件：跌破 63000',
        '',
        '## 报告\n正文',
        ...closing,
      ].join('\n'),
    );
  });

  it('writes a current plan: branches in order, then supplements as blocked', () => {
    const analysis = {
      current_plan: {
        reason: '区间震荡',
        preferred_side: 'short',
        branches: {
          long: {
            direction: '做多',
            entry: 100,
            stop_loss: 99,
            tp1: 102,
            rr1: 1.6,
            trigger: '放量上破',
            valid_until: '2025-03-01T07:30:00Z',
          },
          short: {
            label: '反弹做空',
            direction: '做空',
            entry: 110,
            stop_loss: 111,
            tp1: 105,
            invalidation: '站上 111',
          },
        },
        supplemental_branches: { long: { label: '补充多', direction: '做多', entry: 98 } },
      },
    };
    expect(text(analysis)).toBe(
      [
        ...header,
        '',
        '盘面条件：区间震荡',
        '',
        '备选方案 · long',
        '状态（查看时）：入场条件已到期',
        '方向：做多',
        '确认条件：放量上破',
        '原入场参考：100',
        '原止损参考：99',
        '目标1：102；原 RR 1.6',
        '原入场条件截止：2025-03-01T07:30:00Z',
        '',
        '主方案 · 反弹做空',
        '状态（查看时）：等待确认',
        '方向：做空',
        '原入场参考：110',
        '原止损参考：111',
        '目标1：105',
        '失效条件：站上 111',
        '',
        '补充结构参考 · 补充多',
        '状态（查看时）：观望',
        '方向：做多',
        '原入场参考：98',
        '目标：未提供',
        ...closing,
      ].join('\n'),
    );
  });

  it('writes reference plans, and an old trade plan as one', () => {
    const plan = { label: '', direction: '做空', entry: '2e3', status: 'invalidated', cancellation: '' };
    const lines = [
      '状态（查看时）：方案已失效',
      '原始状态：invalidated',
      '方向：做空',
      '原入场参考：2000',
      '目标：未提供',
    ];
    expect(text({ plans: [plan, { label: '观察', direction: 'NO_TRADE' }] })).toBe(
      [
        ...header,
        '',
        '原方案 · 1',
        ...lines,
        '',
        '原方案 · 观察',
        '状态（查看时）：观望',
        '方向：NO_TRADE',
        '目标：未提供',
        ...closing,
      ].join('\n'),
    );
    expect(text({ trade_plan: plan })).toBe(
      [...header, '', '原方案 · trade_plan', ...lines, ...closing].join('\n'),
    );
  });

  it('reads 未记录 for what the record lacks and falls back to the card board', () => {
    const lines = fullPlanText({
      analysis: {},
      symbol: 'ETHUSDT',
      school: '缠论',
      timeframe: '4h',
      now: NOW,
    }).split('\n');
    expect(lines.slice(0, 8)).toEqual([
      'RI Duda · 方案',
      '交易对：ETHUSDT',
      '市场：未记录',
      '交易所：未记录',
      '分析方法：缠论',
      '分析周期：4h',
      '分析时间（原记录）：未记录',
      '报告 ID：未记录',
    ]);
    expect(lines.slice(8)).toEqual(closing);
  });
});
