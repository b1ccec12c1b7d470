import { describe, expect, it } from 'vitest';
import { applyDisclaimer } from './reportDisclaimer';
import { reportDigest } from './reportDigest';

const D = '仅供参考，不构成投资建议。';

describe('applyDisclaimer', () => {
  it.each([
    ['empty', '', ''],
    ['plain text', '正文', `正文\n\n${D}`],
    [
      'a risk section up to the next heading of its level',
      '## 分析\n内容\n## 风险提示\n- 风险\n### 细项\n更多\n## 下一步\n看',
      `## 分析\n内容\n## 下一步\n看\n\n${D}`,
    ],
    [
      'a deeper risk section ended by a higher heading',
      '### 风险提示 ##\nA\n## 上级\n留',
      `## 上级\n留\n\n${D}`,
    ],
    ['a risk section with sub-headings to the end', '前言\n## 数据与限制\nA\n### 子\nB', `前言\n\n${D}`],
    [
      'headings inside a fence',
      '## 分析\n```\n# 不是标题\n## 风险提示\n```\n结束',
      `## 分析\n\`\`\`\n# 不是标题\n## 风险提示\n\`\`\`\n结束\n\n${D}`,
    ],
    [
      'a fence inside a dropped section',
      '## 风险说明\n~~~\n## 下一步\n~~~\n仍在风险\n## 后续\n留',
      `## 后续\n留\n\n${D}`,
    ],
    [
      'a fence closed only by its own mark',
      '~~~\n```\n## 风险提示\n~~~\n## 风险提示\n去掉',
      `~~~\n\`\`\`\n## 风险提示\n~~~\n\n${D}`,
    ],
    ['an existing disclaimer, once', `正文\n\n${D}`, `正文\n\n${D}`],
    ['the structure note', '本报告区分结构识别与涨跌预测，以下仅为结构。\r\n正文\r\n', `正文\n\n${D}`],
    ['nothing left', '## 免责声明\n不构成建议', D],
    ['a title that only starts like a risk title', '## 风险提示与对策\n留', `## 风险提示与对策\n留\n\n${D}`],
  ])('%s', (_name, report, expected) => {
    expect(applyDisclaimer(report)).toBe(expected);
  });
});

const jointReport = [
  '开头说明 BOS 已出现',
  '## 结构判断',
  '- **订单块OB** 在 100 附近',
  '- 入场参考 101',
  '- 净RR 2.1',
  '- 价格对应的决策区 100–102',
  '### 细节',
  '1. 寻找进攻 的位置',
  '## 条件交易计划',
  '- 上破 105 后追多',
  '- 条件已到期，需重新解盘；这条边界在选定进场前由结构确定，没有为凑盈亏比往内压',
  '## 风险提示',
  '- 报价已离开原区域',
].join('\n');

describe('reportDigest', () => {
  it('reduces an ICT/SMC report to its explanations and expiry notices', () => {
    expect(reportDigest(jointReport, 'ICT/SMC')).toBe(
      [
        '### ICT/SMC · 盘面解读',
        '',
        '开头说明 BOS 已出现',
        '',
        '订单块（推动价格离开的区域） 在 100 附近',
        '',
        '#### 细节',
        '',
        '寻找机会 的位置',
        '',
        '条件已到期，需重新解盘',
        '',
        '报价已离开原区域',
      ].join('\n'),
    );
  });

  it('keeps decision-zone lines and takes cautions from execution sections for 裸K', () => {
    expect(reportDigest(jointReport, '裸K')).toBe(
      [
        '### 裸K · 盘面结论',
        '',
        '开头说明 BOS 已出现',
        '',
        '订单块（推动价格离开的区域） 在 100 附近',
        '',
        '价格对应的决策区 100–102',
        '',
        '#### 细节',
        '',
        '寻找机会 的位置',
        '',
        '条件已到期，需重新解盘',
      ].join('\n'),
    );
  });

  it('returns a report that is already a digest as it is', () => {
    const digest = '\n## 盘面总览\nHH\n## 多周期怎么配合\n入场参考 1\n';
    expect(reportDigest(digest, 'ICT/SMC')).toBe(digest.trim());
    expect(reportDigest(digest, '道氏')).toBe(digest.trim());
  });

  it('is empty for other schools and for nothing to show', () => {
    expect(reportDigest(jointReport, '缠论')).toBe('');
    expect(reportDigest('## 条件交易计划\n- 入场参考 1', 'ICT/SMC')).toBe('');
    expect(reportDigest('净RR 3', '道氏')).toBe('');
  });

  const dowDigest = (...paragraphs: string[]) =>
    [
      '### 道氏 · 盘面结论',
      '',
      '区分主要趋势和短线反弹回落，观察趋势是否延续。',
      '',
      paragraphs.join('\n\n'),
    ].join('\n');

  it('道氏: the current situation, its reasons, cautions not yet said, expiry notices', () => {
    const report = [
      '## 当前盘面',
      '- 日线高点抬高。次级回落仍在进行。',
      '- 样本不足',
      '## 为什么采用这笔预案',
      '- 价格对应的决策区 在 100',
      '- 本次交易的是回踩',
      '- 可复算证据 X',
      '- 主要趋势仍向上',
      '- 次级回落未破前低',
      '- 第三条不取',
      '## 当前位置',
      '- 有理由一节时不取',
      '## 确认与边界',
      '- 样本不足，谨慎',
      '- 入场参考 数据不足',
      '## 执行与撤销',
      '- 数据不足不取',
      '- 计划已到期',
    ].join('\n');
    expect(reportDigest(report, '道氏')).toBe(
      dowDigest(
        '日线高点抬高；样本不足。',
        '主要趋势仍向上',
        '次级回落未破前低',
        '样本不足，谨慎',
        '计划已到期',
      ),
    );
  });

  it('道氏: without a reasons section, the first two lines of the current position', () => {
    const report = '## 盘面走到哪一步\n- 回落中\n## 当前安排\n- 甲\n- 乙\n- 丙';
    expect(reportDigest(report, '道氏')).toBe(dowDigest('回落中。', '甲', '乙'));
  });

  const long = (mark: string) => mark + '长'.repeat(349);

  it.each([
    [
      'at most three paragraphs',
      '开篇。\n# 道氏报告\n- 甲\n- 乙\n- 丙\n## 当前结构\n- 结构',
      ['开篇。', '甲', '乙'],
    ],
    [
      'no more once 340 characters are collected',
      `# 道氏报告\n- ${long('A')}\n- 乙\n## 当前结构\n- 结构`,
      [long('A')],
    ],
    [
      'the groups in order, two lines each, skipping audit and plan lines',
      '## 综合判断\n- 净RR 2\n- 综合\n### 当前结构\n- 结构一\n- 结构二\n- 结构三',
      ['综合', '结构一', '结构二'],
    ],
    [
      'the first line of two other sections when the groups give nothing',
      '### 其他\n- 甲\n- 乙\n### 另一\n- 丙\n### 再一\n- 丁\n### 止盈止损\n- 戊',
      ['甲', '丙'],
    ],
  ])('道氏: %s', (_name, report, paragraphs) => {
    expect(reportDigest(report, '道氏')).toBe(dowDigest(...paragraphs));
  });
});
