// What an interpretation is about: a board of symbol, school and analysis timeframe, with the
// schools, the timeframes and their labels. The panel, the renderers and the client read them here.
import { LONG_INTERVAL_LABELS } from '../market/chart/intervalLabels';

// The symbol rule is the catalogue's: one rule for every market screen.
export { baseOf, isContractSymbol as isValidSymbol } from '../market/symbols/symbolRules';

// In the order the school picker shows them; the first three are the joint schools.
export const SCHOOLS = [
  'ICT/SMC',
  '裸K',
  '道氏',
  '缠论',
  '威科夫',
  '谐波形态',
  '形态学',
  '波浪理论',
  '江恩',
] as const;
export type School = (typeof SCHOOLS)[number];

export const JOINT_SCHOOLS: readonly School[] = SCHOOLS.slice(0, 3);
export const DEFAULT_SCHOOL: School = 'ICT/SMC';

export const ANALYSIS_TIMEFRAMES = ['15m', '1h', '4h', '1d'] as const;
export type AnalysisTimeframe = (typeof ANALYSIS_TIMEFRAMES)[number];

const TIMEFRAME_LABELS: Readonly<Record<AnalysisTimeframe, string>> = {
  '15m': '15分钟',
  '1h': '1小时',
  '4h': '4小时',
  '1d': '日线',
};

export function isSchool(value: unknown): value is School {
  return typeof value === 'string' && (SCHOOLS as readonly string[]).includes(value);
}

// A joint school's analysis covers all four timeframes at once.
export function isJointSchool(value: unknown): boolean {
  return typeof value === 'string' && (JOINT_SCHOOLS as readonly string[]).includes(value);
}

export function isAnalysisTimeframe(value: unknown): value is AnalysisTimeframe {
  return typeof value === 'string' && (ANALYSIS_TIMEFRAMES as readonly string[]).includes(value);
}

// "15分钟" … "日线": the label of an analysis timeframe in reports and progress texts.
export function timeframeLabel(timeframe: AnalysisTimeframe): string {
  return TIMEFRAME_LABELS[timeframe];
}

// "15分钟" … "1天": the chart's long interval label, which the notices about running analyses use.
export function noticeTimeframeLabel(timeframe: AnalysisTimeframe): string {
  return LONG_INTERVAL_LABELS[timeframe];
}

// The board's texts come from the picker or from the service: school and timeframe stay plain text
// here, and whoever needs a known one checks it with the guards above.
export interface Board {
  symbol: string;
  school: string;
  timeframe: string;
}

// "<symbol>:<timeframe or joint>:<school>": the timeframe does not separate a joint school's boards.
export type BoardKey = `${string}:${string}:${string}`;

export function boardKey(board: Board): BoardKey {
  const period = isJointSchool(board.school) ? 'joint' : board.timeframe;
  return `${board.symbol}:${period}:${board.school}`;
}

export function sameBoard(a: Board, b: Board): boolean {
  return boardKey(a) === boardKey(b);
}
