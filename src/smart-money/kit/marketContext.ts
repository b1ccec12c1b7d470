// The market context (open interest and funding per exchange) travels inside the exchange
// statistics. The context is refreshed more often than the statistics, so the newest context seen
// for a symbol is kept on its own and laid over older statistics of that symbol.
import { isPlainRecord } from '../../core/cache/localStore';

export interface MarketContextRecord {
  symbol: string;
  as_of_ms: number;
  context_summary: unknown;
  rows: Array<Record<string, unknown>>;
}

const CONTEXT_ROW_FIELDS = [
  'exchange',
  'native_instrument',
  'oi_usd',
  'oi_currency',
  'oi_at_ms',
  'oi_status',
  'funding_rate',
  'funding_interval_hours',
  'funding_at_ms',
  'funding_status',
  'next_funding_time_ms',
  'context_status',
  'context_updated_ms',
  'context_at_ms',
] as const;

function pick(source: Record<string, unknown>, fields: readonly string[]): Record<string, unknown> {
  const copy: Record<string, unknown> = {};
  for (const field of fields) if (field in source) copy[field] = source[field];
  return copy;
}

function rowsOf(value: Record<string, unknown>): Array<Record<string, unknown>> {
  return Array.isArray(value.rows) ? value.rows.filter(isPlainRecord) : [];
}

function contextTime(stats: Record<string, unknown>): number {
  const at = typeof stats.context_as_of_ms === 'number' ? stats.context_as_of_ms : stats.as_of_ms;
  return typeof at === 'number' && Number.isFinite(at) ? at : NaN;
}

// The context record carried by a statistics value; null without a symbol or a time.
export function contextOf(stats: unknown): MarketContextRecord | null {
  if (!isPlainRecord(stats) || typeof stats.symbol !== 'string' || stats.symbol === '') return null;
  const asOf = contextTime(stats);
  if (!Number.isFinite(asOf)) return null;
  return {
    symbol: stats.symbol,
    as_of_ms: asOf,
    context_summary: stats.context_summary ?? null,
    rows: rowsOf(stats).map((row) => pick(row, CONTEXT_ROW_FIELDS)),
  };
}

function isContextRecord(value: unknown): value is MarketContextRecord {
  return (
    isPlainRecord(value) &&
    typeof value.symbol === 'string' &&
    typeof value.as_of_ms === 'number' &&
    Array.isArray(value.rows)
  );
}

function overlaidRow(row: Record<string, unknown>, context: Record<string, unknown> | undefined) {
  if (!context) return row;
  const merged: Record<string, unknown> = { ...row, ...context };
  if (context.context_status === 'unsupported') {
    merged.status = 'unsupported';
    merged.metrics = {};
    merged.history_status = 'unsupported';
  } else if (context.context_status === 'ready') {
    merged.status = row.history_status === 'ready' ? 'ready' : 'partial';
  }
  return merged;
}

// Statistics with a newer context of the same symbol laid over them; otherwise the statistics as
// they are. The input is not changed.
export function foldMarketContext<T>(stats: T, context: unknown): T {
  if (!isPlainRecord(stats) || !isContextRecord(context) || stats.symbol !== context.symbol) return stats;
  const at = contextTime(stats);
  if (Number.isFinite(at) && !(at < context.as_of_ms)) return stats;
  const byExchange = new Map<unknown, Record<string, unknown>>();
  for (const row of context.rows) if (isPlainRecord(row)) byExchange.set(row.exchange, row);
  return {
    ...stats,
    context_as_of_ms: context.as_of_ms,
    context_summary: context.context_summary,
    rows: rowsOf(stats).map((row) => overlaidRow(row, byExchange.get(row.exchange))),
  } as T;
}
