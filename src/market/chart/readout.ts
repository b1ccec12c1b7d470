// The crosshair read-out of one bar: its time (Beijing) and prices in the newest close's precision.
import type { Candle } from '../candles/candle';
import { formatFixed, formatVolume } from './numberText';
import { readoutTime } from './timeBase';

export interface Readout {
  time: string;
  open: string;
  high: string;
  low: string;
  close: string;
  changePct: string;
  change: string;
  volume: string;
  up: boolean;
}

function signed(text: string, value: number): string {
  return value > 0 ? `+${text}` : text;
}

export function barReadout(bar: Candle, precision: number, desktop: boolean): Readout {
  const change = bar.close - bar.open;
  const pct = bar.open !== 0 ? (change / bar.open) * 100 : 0;
  return {
    time: readoutTime(bar.time, desktop),
    open: formatFixed(bar.open, precision),
    high: formatFixed(bar.high, precision),
    low: formatFixed(bar.low, precision),
    close: formatFixed(bar.close, precision),
    changePct: `${signed(pct.toFixed(2), pct)}%`,
    change: signed(formatFixed(change, precision), change),
    volume: formatVolume(bar.volume),
    up: bar.close >= bar.open,
  };
}

// The indices of the highest high and lowest low within the visible range (first occurrence wins).
export function visibleExtremes(
  rows: readonly Candle[],
  from: number,
  to: number,
): { high: number; low: number } | null {
  const start = Math.max(0, Math.ceil(from));
  const end = Math.min(rows.length - 1, Math.floor(to));
  if (end < start) return null;
  let high = start;
  let low = start;
  for (let index = start + 1; index <= end; index += 1) {
    const row = rows[index] as Candle;
    if (row.high > (rows[high] as Candle).high) high = index;
    if (row.low < (rows[low] as Candle).low) low = index;
  }
  return { high, low };
}
