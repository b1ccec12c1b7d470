// How fresh a quote is, and the short text shown beside its price when it is not fresh. The home
// quotes list applies the same rule; it lives here until that list is built.
import { translate } from '../../core/language/language';
import { currentQuoteSession } from '../../core/ticks/ticksStream';

export type QuoteState = 'ready' | 'partial' | 'delayed' | 'stale' | 'cached' | 'unknown' | 'unavailable';

export interface QuoteFreshness {
  price?: unknown;
  status?: unknown;
  age_seconds?: unknown;
  data_at?: unknown;
  data_status?: unknown;
  _quote_session?: unknown;
  _quote_received?: unknown;
}

function finite(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

function contractState(contract: Record<string, unknown>, extraMs: number): QuoteState {
  if (contract.contract_version !== 1) return 'unknown';
  const state = contract.state;
  if (state === 'unavailable' || state === 'unknown' || state === 'stale') return state;
  const reported = finite(contract.age_seconds);
  const age = reported === undefined ? Number.NaN : reported + extraMs / 1000;
  if (!Number.isFinite(age)) return 'unknown';
  const maxAge = finite(contract.max_age_seconds);
  if (maxAge !== undefined && age > maxAge) return 'stale';
  if (state === 'partial') return 'partial';
  const fresh = finite(contract.fresh_seconds);
  return fresh !== undefined && age > fresh ? 'delayed' : 'ready';
}

export function quoteState(
  quote: QuoteFreshness | undefined,
  now = performance.now(),
  session = currentQuoteSession(),
): QuoteState {
  if (!quote || quote.price === undefined || quote.price === null || quote.price === '') return 'unavailable';
  if (quote.status === 'stale') return 'stale';
  if (quote._quote_session !== session) return 'cached';
  const extraMs = now - (finite(quote._quote_received) ?? now);
  if (quote.data_status !== null && typeof quote.data_status === 'object') {
    return contractState(quote.data_status as Record<string, unknown>, extraMs);
  }
  const reported = finite(quote.age_seconds);
  if (quote.status === 'unknown' || reported === undefined) return 'unknown';
  const age = reported + extraMs / 1000;
  if (age > 300) return 'stale';
  if (age > 120) return 'delayed';
  return 'ready';
}

const STATE_TEXT: Partial<Record<QuoteState, string>> = {
  unavailable: '等待报价',
  cached: '缓存报价 · 待更新',
  unknown: '报价时间待确认',
  delayed: '报价延迟',
  stale: '最后报价',
};

function clockOf(dataAt: unknown): string {
  if (typeof dataAt !== 'string' || dataAt === '') return '';
  const time = new Date(dataAt);
  if (Number.isNaN(time.getTime())) return '';
  const pad = (value: number) => String(value).padStart(2, '0');
  return `${pad(time.getHours())}:${pad(time.getMinutes())}`;
}

export function quoteAgeLabel(quote: QuoteFreshness | undefined, now?: number, session?: string): string {
  const text = STATE_TEXT[quoteState(quote, now, session)];
  if (text === undefined) return '';
  const clock = clockOf(quote?.data_at);
  return clock ? `${translate(text)} · ${clock}` : translate(text);
}
