// Candle intervals and bucket arithmetic, for the ticks stream and the chart alike. A bar's `time` is the start of its bucket in UTC seconds.

export const INTERVAL_SECONDS = {
  '1m': 60,
  '3m': 180,
  '5m': 300,
  '15m': 900,
  '30m': 1800,
  '1h': 3600,
  '2h': 7200,
  '4h': 14400,
  '6h': 21600,
  '8h': 28800,
  '12h': 43200,
  '1d': 86400,
  '3d': 259200,
  '1w': 604800,
} as const;

export type Interval = keyof typeof INTERVAL_SECONDS;

export const MAIN_INTERVALS: readonly Interval[] = ['15m', '1h', '4h', '1d'];
export const EXTRA_INTERVALS: readonly Interval[] = [
  '1m',
  '3m',
  '5m',
  '30m',
  '2h',
  '6h',
  '8h',
  '12h',
  '3d',
  '1w',
];
// Display order: the main intervals first.
export const INTERVALS: readonly Interval[] = [...MAIN_INTERVALS, ...EXTRA_INTERVALS];

const UNKNOWN_INTERVAL_SECONDS = 3600;
// The epoch fell on a Thursday: shifting by four days makes weekly bars start on Monday 00:00 UTC.
const WEEK_OFFSET_SECONDS = 4 * 86400;

export function isInterval(value: unknown): value is Interval {
  return typeof value === 'string' && Object.prototype.hasOwnProperty.call(INTERVAL_SECONDS, value);
}

// An unknown interval counts as an hour unless the caller says otherwise (the ticks stream: a day).
export function intervalSeconds(interval: string, unknown = UNKNOWN_INTERVAL_SECONDS): number {
  return isInterval(interval) ? INTERVAL_SECONDS[interval] : unknown;
}

// The label the chart shows for an interval: hours, days and weeks in upper case ("1H", "1D").
export function intervalLabel(interval: string): string {
  return /^\d+m$/.test(interval) ? interval : interval.toUpperCase();
}

export function bucketStart(timeSeconds: number, interval: string): number {
  const length = intervalSeconds(interval);
  const offset = interval === '1w' ? WEEK_OFFSET_SECONDS : 0;
  return Math.floor((timeSeconds - offset) / length) * length + offset;
}
