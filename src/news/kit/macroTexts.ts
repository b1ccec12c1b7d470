// The reader's texts for a macro event, as interface-text parts and service values side by side:
// fixed texts are passed through `translate` where they are shown, values never are.
import type { MacroEvent } from './newsRecords';

export type MacroStatusText = '已公布' | '结果待同步' | '待公布';

export function macroStatusText(event: MacroEvent): MacroStatusText {
  if (event.status === 'published') return '已公布';
  if (event.status === 'awaiting_official_result') return '结果待同步';
  return '待公布';
}

// The planned time: the Beijing date and time, else the Eastern meeting date.
export function macroDateParts(event: MacroEvent): { value: string; note: string } {
  if (event.time) return { value: `${event.date_cn} ${event.time}`, note: '（北京时间）' };
  return {
    value: event.source_date || event.date_cn || event.date,
    note: '（美国东部会议日期，非决议时间）',
  };
}

export const MISSING = '—';
export const orMissing = (value: string) => value || MISSING;
