// Candle interval lengths as the tick stream needs them (bar age checks) and the key of a
// (symbol, interval) pair in the live candle map.
const INTERVAL_SECONDS: Readonly<Record<string, number>> = {
  '1m': 60,
  '3m': 180,
  '5m': 300,
  '15m': 900,
  '30m': 1_800,
  '1h': 3_600,
  '2h': 7_200,
  '4h': 14_400,
  '6h': 21_600,
  '8h': 28_800,
  '12h': 43_200,
  '1d': 86_400,
  '3d': 259_200,
  '1w': 604_800,
};

// An interval the stream does not know counts as a day.
const UNKNOWN_INTERVAL_SECONDS = 86_400;

export function intervalSeconds(interval: string): number {
  return (
    (Object.hasOwn(INTERVAL_SECONDS, interval) && INTERVAL_SECONDS[interval]) || UNKNOWN_INTERVAL_SECONDS
  );
}

export function candleKey(symbol: string, interval: string): string {
  return `${symbol}:${interval}`;
}
