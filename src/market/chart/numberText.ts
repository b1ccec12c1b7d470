// Number texts shared by the axis, the read-out and the legends.
import { fixedFormat } from '../../core/util/fixedFormat';
import { pricePrecision } from '../symbols/symbolRules';

// Indicator values whose size varies widely (MACD, ATR, OBV): more decimals for small magnitudes; a
// tiny value that would print as zero is shown in exponent form instead.
export function indicatorDecimals(value: number): number {
  const size = Math.abs(value);
  if (!(size > 0) || !Number.isFinite(size)) return 2;
  return Math.max(2, Math.min(12, 4 - Math.floor(Math.log10(size))));
}

export function formatIndicatorValue(value: number | null | undefined): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '--';
  const text = value.toFixed(indicatorDecimals(value));
  if (value !== 0 && Number(text) === 0) return value.toExponential(3);
  return text;
}

// Volume in the read-out and legends: "1.23M", "4.56K", else one decimal.
export function formatVolume(value: number | null | undefined): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '--';
  const size = Math.abs(value);
  if (size >= 1_000_000) return `${(value / 1_000_000).toFixed(2)}M`;
  if (size >= 1000) return `${(value / 1000).toFixed(2)}K`;
  return value.toFixed(1);
}

// Axis ticks of volume-like panes: "B", "M", "K" with at most two decimals, none when unabbreviated.
export function abbreviateAxisVolume(value: number): string {
  const size = Math.abs(value);
  const trim = (n: number) => String(Number(n.toFixed(2)));
  if (size >= 1e9) return `${trim(value / 1e9)}B`;
  if (size >= 1e6) return `${trim(value / 1e6)}M`;
  if (size >= 1e3) return `${trim(value / 1e3)}K`;
  return String(Math.round(value));
}

// A price with exactly `decimals` decimals in en-US grouping.
export function formatFixed(value: number | null | undefined, decimals: number): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '—';
  return fixedFormat(decimals).format(value);
}

// At most `decimals` decimals, trailing zeros dropped.
export function formatUpTo(value: number, decimals: number): string {
  return String(Number(value.toFixed(Math.max(0, Math.min(20, decimals)))));
}

export function precisionOf(price: number | undefined, symbol: string): number {
  return pricePrecision(price, symbol);
}
