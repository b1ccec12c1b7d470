import { describe, expect, it } from 'vitest';
import { ANALYSIS_TIMEFRAMES, timeframeLabel } from './board';
import { CHECKING_TIMEFRAME_LABELS, periodSelectionNotice, phaseLabel } from './progressText';

describe('phaseLabel', () => {
  it.each([
    [{ phase: 'preparing' }, '准备解盘'],
    [{ phase: 'fetching_klines' }, '正在拉取 K 线'],
    [{ phase: 'computing_structure' }, '正在计算结构'],
    [{ phase: 'checking_period' }, '正在检查相邻周期'],
    [{ phase: 'checking_period', timeframe: '4h' }, '检查4小时结构'],
    [{ phase: 'checking_period', timeframe: '1d' }, '检查日线结构'],
    [{ phase: 'checking_period', timeframe: '2h' }, '正在检查相邻周期'],
    [{ phase: 'checking_report' }, '正在核对盘面'],
    [{ phase: 'waiting_model' }, '等待 AI 处理'],
    [{ phase: 'reviewing_ai' }, '正在 AI 复核'],
    [{ phase: 'validating_result' }, '正在校验方案'],
    [{ phase: 'preparing_result' }, '正在整理结果'],
    [{ phase: 'saving_result' }, '正在保存结果'],
    [{ phase: 'completed', timeframe: '4h' }, '解盘完成'],
    [{ phase: 'reading_report' }, '正在读取报告'],
    [{ phase: 'checking_reply' }, '正在准备回复'],
    [{ phase: 'answering_question' }, 'AI 正在解答'],
    [{ phase: 'preparing_answer' }, '正在整理回复'],
    [{ phase: 'saving_answer' }, '正在保存回复'],
    [{ phase: 'thinking' }, '正在处理'],
    [{ phase: 'toString' }, '正在处理'],
    [{ phase: 7 }, '正在处理'],
    [null, '正在处理'],
  ])('%j → %s', (record, label) => {
    expect(phaseLabel(record)).toBe(label);
  });

  it('names each timeframe as "检查" + its label + "结构"', () => {
    for (const timeframe of ANALYSIS_TIMEFRAMES)
      expect(CHECKING_TIMEFRAME_LABELS[timeframe]).toBe(`检查${timeframeLabel(timeframe)}结构`);
  });
});

describe('periodSelectionNotice', () => {
  it.each([
    [undefined, ''],
    [{ changed: true, requested: '15m', resolved: '1h' }, ''],
    [
      { reason: 'no_structure', changed: true, requested: '15m', resolved: '1h' },
      '15分钟暂无合适结构，已采用1小时解盘',
    ],
    [
      { reason: 'no_structure', changed: true, requested: '4h', resolved: '1d' },
      '4小时暂无合适结构，已采用日线解盘',
    ],
    [
      { reason: 'no_structure', changed: false, requested: '15m', resolved: '15m' },
      '已检查其他周期，暂未找到合适结构',
    ],
    [{ reason: 'no_structure', changed: true, requested: '15m', resolved: '2h' }, ''],
  ])('%j → %j', (selection, notice) => {
    expect(periodSelectionNotice(selection)).toBe(notice);
  });
});
