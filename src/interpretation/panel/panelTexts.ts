// The panel's own texts and small readings: the freshness line, the notices about analyses of other
// boards, the report context line and the plan side shown first.
import { intervalLabel } from '../../core/candles/intervals';
import { timeMs } from '../../core/util/localTime';
import { formatPrice } from '../../market/symbols/symbolRules';
import { baseOf, isAnalysisTimeframe, noticeTimeframeLabel, type Board } from '../board';
import { asRecord } from '../planRules';

export interface Origin {
  cached: boolean;
  analyzedAt: unknown;
  source: '' | 'local';
}

const pad2 = (value: number) => String(value).padStart(2, '0');

// "2025/3/7 09:05" in local time: month and day without leading zero, hour and minute with two.
export function analysisTimeText(value: unknown): string {
  const ms = timeMs(value);
  if (!Number.isFinite(ms)) return '—';
  const date = new Date(ms);
  return `${date.getFullYear()}/${date.getMonth() + 1}/${date.getDate()} ${pad2(date.getHours())}:${pad2(date.getMinutes())}`;
}

// The label and the rest apart, so the label goes through the interface language alone.
export function freshnessLine(
  origin: Origin,
  packet: unknown,
  symbol: string,
): { label: '上次分析' | '分析时间'; rest: string; priceLabel: string; price: string } {
  const reference = asRecord(packet)?.reference_price;
  const hasPrice = reference !== undefined && reference !== null && reference !== '';
  return {
    label: origin.source === 'local' ? '上次分析' : '分析时间',
    rest: analysisTimeText(origin.analyzedAt),
    priceLabel: hasPrice ? ' · 参考价 ' : '',
    price: hasPrice ? formatPrice(reference, symbol) : '',
  };
}

function longLabel(timeframe: string): string {
  return isAnalysisTimeframe(timeframe) ? noticeTimeframeLabel(timeframe) : timeframe;
}

// "BTC · ICT/SMC · 1小时 ": the label of an analysis of a board, followed by what became of it.
export function boardLabel(board: Board): string {
  return `${baseOf(board.symbol)} · ${board.school} · ${longLabel(board.timeframe)} `;
}

export const RUNNING_ELSEWHERE_SUFFIX = '仍在解盘，完成后保存到记录';
export const FINISHED_ELSEWHERE_SUFFIX = '解盘已完成';
export const FINISHED_ELSEWHERE_TOAST_SUFFIX = '解盘已完成，已保存到记录';
export const ANALYSIS_FAILED_MESSAGE = '解盘暂时无法完成，请重试';

// "BTC · ICT/SMC · 报告 1H #12 · 图表 4H": what the shown report is about.
export function reportContextLine(
  identity: Board,
  reportId: number | null,
  chartInterval: string,
  translate: (text: string) => string = (text) => text,
): string {
  let line = `${baseOf(identity.symbol)} · ${translate(identity.school)} · ${translate('报告')} ${intervalLabel(identity.timeframe)}`;
  if (reportId !== null) line += ` #${reportId}`;
  if (chartInterval !== identity.timeframe) line += ` · ${translate('图表')} ${intervalLabel(chartInterval)}`;
  return line;
}

// The reference plan highlighted first: the one the service prefers, else the long one when it
// trades or stands on a structure, else the short one.
export function preferredSide(analysis: unknown): 'long' | 'short' {
  const record = asRecord(analysis);
  const preferred = asRecord(record?.current_plan)?.preferred_side;
  if (preferred === 'long' || preferred === 'short') return preferred;
  const plans = Array.isArray(record?.plans) ? record.plans : [];
  const long = plans.map(asRecord).find((plan) => plan?.side === 'long');
  if (long && (long.direction !== 'NO_TRADE' || (long.source_structure_id ?? null) !== null)) return 'long';
  return 'short';
}
