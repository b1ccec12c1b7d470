// Small candle lists for the unit tests.
import type { Candle } from './candle';

export function bar(time: number, close = 100, extra: Partial<Candle> = {}): Candle {
  return { time, open: close, high: close + 1, low: close - 1, close, volume: 10, ...extra };
}

// `count` consecutive bars of `seconds` from `start`, closing at 100, 101, 102 …
export function bars(count: number, seconds = 60, start = 0): Candle[] {
  return Array.from({ length: count }, (_, index) => bar(start + index * seconds, 100 + index));
}
