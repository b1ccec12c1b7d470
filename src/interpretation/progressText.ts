// Texts about a running or finished analysis: the label of a progress record and the notice about a
// moved timeframe.
import { isAnalysisTimeframe, timeframeLabel, type AnalysisTimeframe } from './board';

const PHASE_LABELS: Readonly<Record<string, string>> = {
  preparing: '准备解盘',
  fetching_klines: '正在拉取 K 线',
  computing_structure: '正在计算结构',
  checking_period: '正在检查相邻周期',
  checking_report: '正在核对盘面',
  waiting_model: '等待 AI 处理',
  reviewing_ai: '正在 AI 复核',
  validating_result: '正在校验方案',
  preparing_result: '正在整理结果',
  saving_result: '正在保存结果',
  completed: '解盘完成',
  reading_report: '正在读取报告',
  checking_reply: '正在准备回复',
  answering_question: 'AI 正在解答',
  preparing_answer: '正在整理回复',
  saving_answer: '正在保存回复',
};
const OTHER_PHASE_LABEL = '正在处理';

// "检查" + the timeframe's label + "结构", written out whole so that each reads as one text.
export const CHECKING_TIMEFRAME_LABELS: Readonly<Record<AnalysisTimeframe, string>> = {
  '15m': '检查15分钟结构',
  '1h': '检查1小时结构',
  '4h': '检查4小时结构',
  '1d': '检查日线结构',
};

export const NO_STRUCTURE_NOTICE = '已检查其他周期，暂未找到合适结构';

export function phaseLabel(record: unknown): string {
  if (record === null || typeof record !== 'object') return OTHER_PHASE_LABEL;
  const { phase, timeframe } = record as { phase?: unknown; timeframe?: unknown };
  if (typeof phase !== 'string' || !Object.prototype.hasOwnProperty.call(PHASE_LABELS, phase))
    return OTHER_PHASE_LABEL;
  if (phase === 'checking_period' && isAnalysisTimeframe(timeframe))
    return CHECKING_TIMEFRAME_LABELS[timeframe];
  return PHASE_LABELS[phase] ?? OTHER_PHASE_LABEL;
}

// Empty when the service moved nothing worth telling, or named a timeframe this client cannot label.
export function periodSelectionNotice(selection: unknown): string {
  if (selection === null || typeof selection !== 'object') return '';
  const { reason, changed, requested, resolved } = selection as Record<string, unknown>;
  if (reason === undefined || reason === null || reason === '') return '';
  if (changed !== true) return NO_STRUCTURE_NOTICE;
  if (!isAnalysisTimeframe(requested) || !isAnalysisTimeframe(resolved)) return '';
  return `${timeframeLabel(requested)}暂无合适结构，已采用${timeframeLabel(resolved)}解盘`;
}
