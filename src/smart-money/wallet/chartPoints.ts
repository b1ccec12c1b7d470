// The performance chart's points and texts: one point per Beijing day from the daily rows, or the
// cumulative curve of closed rounds put on a day grid, and the short dollar amounts of its axis.
const MINUS = '−';
const DAY_S = 86_400;
const DAY_TEXT = /^\d{4}-\d{2}-\d{2}$/;

export type ChartMode = 'cumulative' | 'daily';

export interface DayPoint {
  time: string; // YYYY-MM-DD
  value: number;
}

export interface TimePoint {
  time: number; // UTC seconds
  value: number;
}

export interface PerformanceSeries {
  daily?: unknown;
  summary?: { episodes?: unknown; pnl?: unknown } | null;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null;

export function dailyPoints(series: PerformanceSeries | null | undefined, mode: ChartMode): DayPoint[] {
  const episodes = series?.summary?.episodes;
  if (!series || typeof episodes !== 'number' || !(episodes > 0) || !Array.isArray(series.daily)) return [];
  const byDay = new Map<string, number>();
  for (const row of series.daily) {
    if (!isRecord(row) || typeof row.day !== 'string' || !DAY_TEXT.test(row.day)) continue;
    const value = mode === 'daily' ? row.pnl : row.cumulative;
    if (typeof value !== 'number' || !Number.isFinite(value)) continue;
    byDay.set(row.day, value);
  }
  return [...byDay.entries()]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([time, value]) => ({ time, value }));
}

const parseSeconds = (text: unknown): number | null => {
  if (typeof text !== 'string') return null;
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? Math.floor(ms / 1000) : null;
};

export function curvePoints(rows: unknown, windowStart: unknown, windowEnd: unknown): TimePoint[] {
  const start = parseSeconds(windowStart);
  const end = parseSeconds(windowEnd);
  const bySecond = new Map<number, number>();
  for (const row of Array.isArray(rows) ? rows : []) {
    if (!Array.isArray(row)) continue;
    const [ms, value] = row as unknown[];
    if (typeof ms !== 'number' || !Number.isFinite(ms) || ms <= 0) continue;
    if (typeof value !== 'number' || !Number.isFinite(value)) continue;
    const second = Math.floor(ms / 1000);
    if ((start !== null && second < start) || (end !== null && second > end)) continue;
    bySecond.delete(second); // the last pair of a second wins
    bySecond.set(second, value);
  }
  const points = [...bySecond.entries()].sort(([a], [b]) => a - b).map(([time, value]) => ({ time, value }));
  const first = points[0];
  if (!first) return [];
  const origin = start ?? first.time - 1;
  if (origin < first.time) points.unshift({ time: origin, value: 0 });
  const last = points[points.length - 1] ?? first;
  if (end !== null && end > last.time) points.push({ time: end, value: last.value });
  return onDayGrid(points);
}

// Adds a point at every UTC midnight strictly inside the curve, carrying the latest value at or
// before it, so that a sparse curve still reads day by day.
function onDayGrid(points: readonly TimePoint[]): TimePoint[] {
  const first = points[0];
  const last = points[points.length - 1];
  if (!first || !last) return [];
  const result: TimePoint[] = [];
  let index = 0;
  let latest = first;
  for (let midnight = (Math.floor(first.time / DAY_S) + 1) * DAY_S; midnight < last.time; midnight += DAY_S) {
    for (let point = points[index]; point && point.time <= midnight; point = points[++index]) {
      result.push(point);
      latest = point;
    }
    if (latest.time !== midnight) result.push({ time: midnight, value: latest.value });
  }
  result.push(...points.slice(index));
  return result;
}

const shortBody = new Intl.NumberFormat('zh-CN', { maximumFractionDigits: 1 });
const plainBody = new Intl.NumberFormat('zh-CN', { maximumFractionDigits: 2 });

// "$1.2亿", "−$1.2万", "$1万", "$950.55".
export function formatUsdShort(value: number): string {
  if (!Number.isFinite(value)) return '—';
  const size = Math.abs(value);
  let body: string;
  if (size >= 1e8) body = `${shortBody.format(size / 1e8)}亿`;
  else if (size >= 1e4) body = `${shortBody.format(size / 1e4)}万`;
  else body = plainBody.format(size);
  return `${value < 0 ? MINUS : ''}$${body}`;
}

// The read-out's value: "+$1,234.5", "−$20", "$0".
export function formatSignedUsd(value: number): string {
  if (!Number.isFinite(value)) return '—';
  const sign = value > 0 ? '+' : value < 0 ? MINUS : '';
  return `${sign}$${plainBody.format(Math.abs(value))}`;
}

const monthDay = new Intl.DateTimeFormat('zh-CN', { month: 'numeric', day: 'numeric', timeZone: 'UTC' });

// Month/day of a chart time: a day text, a business day, or (already shifted) UTC seconds.
export function chartDateLabel(time: unknown): string {
  if (typeof time === 'string' && DAY_TEXT.test(time)) {
    const [, month, day] = time.split('-');
    return `${Number(month)}/${Number(day)}`;
  }
  if (isRecord(time) && typeof time.month === 'number' && typeof time.day === 'number') {
    return `${time.month}/${time.day}`;
  }
  if (typeof time === 'number' && Number.isFinite(time)) return monthDay.format(new Date(time * 1000));
  return '';
}
