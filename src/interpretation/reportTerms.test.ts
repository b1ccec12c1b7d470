import { describe, expect, it } from 'vitest';
import {
  softenIctWording,
  termsContextOf,
  translateFields,
  translateTerms,
  type TermsContext,
} from './reportTerms';

type Case = [school: string, text: string, prose: string, label: string];

describe('translateTerms', () => {
  // Each row: the text, then how prose and a label read it.
  const cases: Case[] = [
    ['ICT/SMC', 'BOS 后回踩', '顺势破位（BOS） 后回踩', '顺势破位 后回踩'],
    ['ICT/SMC', 'BOS后回踩', '顺势破位（BOS）后回踩', '顺势破位后回踩'],
    ['ICT/SMC', 'BOSS 与 XBOS', 'BOSS 与 XBOS', 'BOSS 与 XBOS'],
    ['ICT/SMC', '顺势破位（BOS）', '顺势破位（BOS）', '顺势破位（BOS）'],
    ['ICT/SMC', 'ChoCh 与 CHOCH', '转向破位（ChoCh） 与 转向破位（CHOCH）', '转向破位 与 转向破位'],
    [
      'ICT/SMC',
      'FVG 上方 BSL，下方 SSL，EQ 附近',
      '三K失衡（FVG） 上方 上侧流动性（BSL），下方 下侧流动性（SSL），区间均衡位（EQ） 附近',
      '三K失衡 上方 上侧流动性，下方 下侧流动性，区间均衡位 附近',
    ],
    ['ICT/SMC', 'OB（Order Block） 与 订单块', 'OB（Order Block） 与 订单块区域', '订单块区域 与 订单块区域'],
    ['ICT/SMC', '订单块区域 Breaker', '订单块区域 Breaker', '订单块区域 破坏块'],
    ['ICT/SMC', 'BSL · open', '上侧流动性（BSL） · open', '上侧流动性·未扫过'],
    [
      'ICT/SMC',
      'ICT 市场结构 看涨  ICT 市场结构',
      'ICT 市场结构 看涨  ICT 市场结构',
      '价格结构 看涨ICT 市场结构',
    ],
    ['ICT/SMC', '[4h] 看跌 订单块', '[4h] 看跌 订单块区域', '看跌订单块区域·4h'],
    [
      '裸K',
      'HH 后 HL，LH 与 LL',
      '高点抬高（HH） 后 低点抬高（HL），高点下移（LH） 与 低点下移（LL）',
      '高点抬高 后 低点抬高，高点下移 与 低点下移',
    ],
    [
      '道氏',
      '支撑区 阻力区 趋势保护位 顶分型 底分型 HHH',
      '支撑带 压力带 趋势防线 顶部分型 底部分型 HHH',
      '支撑带 压力带 趋势防线 顶部分型 底部分型 HHH',
    ],
    [
      '缠论',
      '顶分型 中枢区间 中枢区域 中枢 中枢重叠区',
      '顶部分型 中枢重叠区 中枢重叠区 中枢重叠区 中枢重叠区',
      '顶部分型 中枢重叠区 中枢重叠区 中枢重叠区 中枢重叠区',
    ],
    ['缠论', '已确认笔', '已确认笔', '确认笔序列'],
    [
      '谐波形态',
      'PRZ 即反转区，预计 D 与 D? 预测，C?预测',
      '反转观察区（PRZ） 即反转观察区，D位候选 与 D位候选，C位候选',
      '反转观察区 即反转观察区，D位候选 与 D位候选，C位候选',
    ],
    [
      '波浪理论',
      '浪型候选 备选浪型 兜底计数 Fib 0.618',
      '候选浪序 备选浪序 补充浪序 Fib 0.618',
      '候选浪序 备选浪序 补充浪序 斐波比 0.618',
    ],
    [
      '江恩',
      '时间窗口 江恩 1x1 与 1×1基准线',
      '时间观察窗 江恩 1x1 与 1×1基准线',
      '时间观察窗 1×1基准线 与 1×1基准线',
    ],
    [
      '江恩',
      '江恩 2x1 江恩方格 江恩方格 轮中轮',
      '江恩 2x1 江恩方格 江恩方格 轮中轮',
      '2×1角度线 周期方格 江恩方格 嵌套方格',
    ],
    ['江恩', '周期方格 · 12 bar', '周期方格 · 12 bar', '周期方格·12根'],
    [
      '形态学',
      '颈线 颈线参考 测距目标 形态测距目标 阻力边界 阻力边界',
      '颈线参考 颈线参考 形态测距目标 形态测距目标 压力边界 阻力边界',
      '颈线参考 颈线参考 形态测距目标 形态测距目标 压力边界 阻力边界',
    ],
    [
      '威科夫',
      'Phase C 后 Phase  D，区间上沿与区间下沿',
      '边界试探（C阶段） 后 方向显露（D阶段），区间上界与区间下界',
      '边界试探 后 方向显露，区间上界与区间下界',
    ],
    [
      '威科夫',
      '恐慌抛售后自动反应，再二次测试',
      '抛压高潮后首次反应，再区间复测',
      '抛压高潮后首次反应，再区间复测',
    ],
    ['威科夫', 'SC 出现', 'SC 出现', 'SC 出现'],
    ['威科夫', 'SC · 待确认', 'SC · 待确认', '抛压高潮·待确认'],
    ['威科夫', 'LPSY：回升受阻 · 已失效 ', 'LPSY：回升受阻 · 已失效 ', '回升受阻·已失效'],
    ['威科夫', 'PSY', 'PSY', '供给初现'],
    ['威科夫', 'Spring', 'Spring', '下探回收'],
    ['威科夫', 'SOSX 放量', 'SOSX 放量', 'SOSX 放量'],
    ['未知', 'BOS HH PRZ', 'BOS HH PRZ', 'BOS HH PRZ'],
  ];

  it.each(cases)('%s: %s', (school, text, prose, label) => {
    const context = { school };
    expect(translateTerms(text, context, false)).toBe(prose);
    expect(translateTerms(text, context, true)).toBe(label);
  });

  it('names AR after the candidate pattern', () => {
    const ar = (pattern?: string) =>
      translateTerms('AR', pattern ? { school: '威科夫', pattern } : { school: '威科夫' }, true);
    expect([ar('accumulation'), ar('distribution'), ar('range'), ar()]).toEqual([
      '首次回升',
      '首次回落',
      '首次反应',
      '首次反应',
    ]);
    expect(translateTerms('自动反应之后', { school: '威科夫', pattern: 'distribution' }, false)).toBe(
      '首次回落之后',
    );
  });

  it('passes non-texts unchanged', () => {
    expect(translateTerms(42, { school: 'ICT/SMC' }, false)).toBe(42);
    expect(translateTerms(null, { school: 'ICT/SMC' }, true)).toBeNull();
  });
});

describe('translateFields', () => {
  const context: TermsContext = { school: 'ICT/SMC' };

  it('rewrites texts under text keys only, nested objects by their own member names', () => {
    const analysis = {
      summary: 'BOS 确认',
      bias: 'BOS',
      bull_factors: ['FVG 回补', 7],
      plans: [{ label: 'BOS 多', entry: 'BOS', details: { note: 'EQ 上方', level: 'EQ' } }],
      text: { caption: 'BSL', side: 'BSL' },
    };
    expect(translateFields(analysis, context)).toEqual({
      summary: '顺势破位（BOS） 确认',
      bias: 'BOS',
      bull_factors: ['三K失衡（FVG） 回补', 7],
      plans: [
        {
          label: '顺势破位（BOS） 多',
          entry: 'BOS',
          details: { note: '区间均衡位（EQ） 上方', level: 'EQ' },
        },
      ],
      text: { caption: '上侧流动性（BSL）', side: 'BSL' },
    });
    expect(analysis.summary).toBe('BOS 确认');
  });

  it('leaves skipped members untouched, however deep their texts', () => {
    const result = { summary: 'BOS', theoryResult: { summary: 'BOS' } };
    const messages = [{ role: 'ai', text: 'BOS' }];
    const translated = translateFields(
      {
        reference_original: { result, report: 'BOS', model: { summary: 'BOS' } },
        messages,
        snapshot: { summary: 'BOS' },
      },
      context,
    );
    expect(translated.reference_original.result).toEqual({
      summary: 'BOS',
      theoryResult: { summary: 'BOS' },
    });
    expect(translated.reference_original.model).toEqual({ summary: 'BOS' });
    expect(translated.reference_original.report).toBe('顺势破位（BOS）');
    expect(translated.messages).toEqual([{ role: 'ai', text: 'BOS' }]);
    expect(translated.snapshot).toEqual({ summary: 'BOS' });
  });
});

describe('softenIctWording', () => {
  it('rewords resting orders for ICT/SMC only, deeply', () => {
    const plan = {
      label: '回踩挂多',
      scenarios: [{ trigger: '反弹挂空', notes: ['提前挂单参考 100'] }],
      n: 1,
    };
    expect(softenIctWording(plan, 'ICT/SMC')).toEqual({
      label: '回踩做多',
      scenarios: [{ trigger: '反弹做空', notes: ['计划入场参考 100'] }],
      n: 1,
    });
    expect(softenIctWording(plan, '裸K')).toBe(plan);
  });
});

describe('termsContextOf', () => {
  const candidates = [
    { id: 'c1', pattern: 'accumulation', events: [{ id: 'ev-7' }] },
    { id: 'c2', pattern: 'distribution', events: [] },
    { id: 'c3', pattern: 'reaccumulation' },
  ];
  const packet = {
    school: '威科夫',
    reference_original: {
      review_selection: 'c2',
      result: {
        theoryResult: { structures: { candidates, primaryCandidate: { id: 'p', pattern: 'primary' } } },
      },
    },
  };

  it.each([
    ['a drawing naming an event', { source_drawing_id: 'wyckoff:ev-7:label' }, 'accumulation'],
    ['a drawing naming a candidate', { source_drawing_id: 'box-c3' }, 'reaccumulation'],
    ['an unknown drawing: the review selection', { source_drawing_id: 'zzz' }, 'distribution'],
    ['no drawing: the review selection', undefined, 'distribution'],
  ])('picks the candidate for %s', (_name, drawing, pattern) => {
    expect(termsContextOf(packet, drawing)).toEqual({ school: '威科夫', pattern });
  });

  it('falls back to the primary candidate, and takes the school from the drawing first', () => {
    const { review_selection: _dropped, ...original } = packet.reference_original;
    void _dropped;
    expect(
      termsContextOf({ reference_original: { ...original, school: '江恩' } }, { school: '缠论' }),
    ).toEqual({
      school: '缠论',
      pattern: 'primary',
    });
    expect(termsContextOf({ reference_original: { school: '江恩' } })).toEqual({ school: '江恩' });
    expect(termsContextOf(null)).toEqual({ school: '' });
  });
});
