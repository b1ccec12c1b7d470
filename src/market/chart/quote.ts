// The quote beside the chart's price: the last "/ticker" answer, overlaid by the live quote of the
// ticks stream while that is fresh (live fields win).
export const LIVE_QUOTE_FRESH_MS = 4000;
export const TICKER_POLL_MS = 5000;

export interface ChartQuote {
  symbol: string;
  price?: number;
  changePct?: number;
  quoteVolume?: number;
  data_status?: string;
  [field: string]: unknown;
}

export interface LiveQuoteFields {
  price?: number;
  changePct?: number;
  quoteVolume?: number;
  // Milliseconds at which the client received it (stamped by the ticks stream).
  _quote_received?: number;
  [field: string]: unknown;
}

export function isLiveFresh(live: LiveQuoteFields | undefined, now: number): boolean {
  const at = live?._quote_received;
  return typeof at === 'number' && now - at < LIVE_QUOTE_FRESH_MS && now - at >= -LIVE_QUOTE_FRESH_MS;
}

export function shownQuote(
  symbol: string,
  ticker: ChartQuote | null,
  live: LiveQuoteFields | undefined,
  now: number,
  inactive: boolean,
): ChartQuote | null {
  if (inactive) return null;
  const base = ticker && ticker.symbol === symbol ? ticker : null;
  if (!isLiveFresh(live, now)) return base;
  const merged: ChartQuote = { ...(base ?? {}), symbol };
  for (const [name, value] of Object.entries(live as LiveQuoteFields)) {
    if (value !== undefined && value !== null && name !== 'symbol' && !name.startsWith('_quote'))
      merged[name] = value;
  }
  return merged;
}

// A "/ticker" answer checked enough to show: the right symbol and a positive price.
export function readTickerAnswer(answer: unknown, symbol: string): ChartQuote | null {
  if (!answer || typeof answer !== 'object') return null;
  const record = answer as Record<string, unknown>;
  if (record.symbol !== undefined && record.symbol !== symbol) return null;
  const price = Number(record.price);
  if (!(price > 0) || !Number.isFinite(price)) return null;
  const { changePct, quoteVolume, ...rest } = record;
  const quote: ChartQuote = { ...rest, symbol, price };
  const number = (value: unknown) => (value === undefined || value === null ? Number.NaN : Number(value));
  if (Number.isFinite(number(changePct))) quote.changePct = number(changePct);
  if (Number.isFinite(number(quoteVolume))) quote.quoteVolume = number(quoteVolume);
  return quote;
}
