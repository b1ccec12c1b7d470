// The one candle shape of the program, below both the ticks stream and the chart's candle code: a
// bar's `time` is the start of its bucket in UTC seconds.
export interface Candle {
  time: number;
  open: number;
  high: number;
  low: number;
  close: number;
  volume: number;
}

// A candle as the live stream carries it: the bar plus when it was sent (`ts`, seconds) and the
// exchange event it follows (`event_ms`).
export interface LiveBar extends Candle {
  closed?: boolean;
  ts: number;
  event_ms: number;
}

// The key of a (symbol, interval) pair: live candles, stored snapshots and shown lists use it alike.
export function candleKey(symbol: string, interval: string): string {
  return `${symbol}:${interval}`;
}
