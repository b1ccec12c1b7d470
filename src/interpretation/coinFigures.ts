// The three figures under the price in the coin-detail header: the 24-hour turnover from the
// ticker, and open interest and the funding rate from the coin's funds record. Each is "ready"
// when its value is usable and its time known; the screen then names the source and the time,
// else it says that the figure is delayed.
import type { ChartQuote } from '../market/chart/quote';
import { fundingStale, FUNDS_SOURCE_LABEL, openInterestStale, type FundsRecord } from './fundsRecord';

export interface CoinFigure {
  id: 'volume' | 'oi' | 'funding';
  label: string;
  value: string;
  // Where the figure comes from and its update time (HH:MM, Beijing time); null when not ready.
  detail: { source: string; time: string } | null;
}

// A quote older than this is no longer the current turnover.
export const QUOTE_MAX_AGE_MS = 300_000;
const BEIJING_OFFSET_MS = 8 * 3_600_000;

const grouped = new Intl.NumberFormat('en-US', { maximumFractionDigits: 2 });

// "—" for no number; from 10^8 on in 亿, from 10^4 on in 万 (two decimals), else grouped digits.
export function compactAmount(value: number | null | undefined): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '—';
  const size = Math.abs(value);
  if (size >= 1e8) return `${(value / 1e8).toFixed(2)} 亿`;
  if (size >= 1e4) return `${(value / 1e4).toFixed(2)} 万`;
  return grouped.format(value);
}

// Hours and minutes in Beijing time, whatever the computer's zone.
export function beijingClock(ms: number): string {
  const at = new Date(ms + BEIJING_OFFSET_MS);
  const pad = (value: number) => String(value).padStart(2, '0');
  return `${pad(at.getUTCHours())}:${pad(at.getUTCMinutes())}`;
}

function finite(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

function quoteTime(quote: ChartQuote): number | undefined {
  const text = quote.data_at;
  if (typeof text !== 'string' || text === '') return undefined;
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : undefined;
}

function volumeFigure(quote: ChartQuote | null, now: number): CoinFigure {
  const volume = finite(quote?.quoteVolume);
  const at = quote ? quoteTime(quote) : undefined;
  const ready =
    volume !== undefined &&
    at !== undefined &&
    quote?.status !== 'stale' &&
    now - at <= QUOTE_MAX_AGE_MS &&
    at - now <= QUOTE_MAX_AGE_MS;
  return {
    id: 'volume',
    label: '24h 成交额',
    value: volume === undefined ? '—' : `${compactAmount(volume)} USDT`,
    detail: at !== undefined && ready ? { source: FUNDS_SOURCE_LABEL, time: beijingClock(at) } : null,
  };
}

export function coinFigures(
  symbol: string,
  quote: ChartQuote | null,
  funds: FundsRecord | null | undefined,
  now: number,
): CoinFigure[] {
  // A record of another coin (a switch still on its way) says nothing about this one.
  const derivatives = funds && funds.symbol === symbol ? funds.derivatives : undefined;
  const oi = derivatives?.oi;
  const funding = derivatives?.funding;
  const oiValue = finite(oi?.value_usdt);
  const rate = finite(funding?.rate);
  const oiReady = oiValue !== undefined && !openInterestStale(oi, now);
  const fundingReady = rate !== undefined && !fundingStale(funding, now);
  return [
    volumeFigure(quote && quote.symbol === symbol ? quote : null, now),
    {
      id: 'oi',
      label: '合约持仓量',
      value: oiValue === undefined ? '—' : `${compactAmount(oiValue)} ${oi?.currency || 'USDT'}`,
      detail: oiReady ? { source: FUNDS_SOURCE_LABEL, time: beijingClock(oi?.ts_ms as number) } : null,
    },
    {
      id: 'funding',
      label: '资金费率',
      value: rate === undefined ? '—' : `${(rate * 100).toFixed(4)}%`,
      detail: fundingReady
        ? { source: FUNDS_SOURCE_LABEL, time: beijingClock(funding?.ts_ms as number) }
        : null,
    },
  ];
}
