// Candles, candle lists and snapshots: what counts as valid and how rows are copied.
import { candleKey, type Candle } from '../../core/candles/candle';
import { isInterval, type Interval } from '../../core/candles/intervals';
import { isContractSymbol } from '../symbols/symbolRules';

export { candleKey, type Candle };

// A list of candles fetched from the service at `at` (ms). Held frozen, so sharing is safe.
export interface CandleSnapshot {
  readonly at: number;
  readonly rows: readonly Candle[];
}

export const MAX_LIST_ROWS = 1000;
export const MAX_SHOWN_ROWS = 6000;
export const SNAPSHOT_LIFETIME_MS = 86_400_000;
export const INVALID_LIST_MESSAGE = '行情数据格式异常，请重试';

export const CANDLE_FIELDS = ['time', 'open', 'high', 'low', 'close', 'volume'] as const;

function isPositive(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0;
}

export function isValidCandleList(rows: unknown): rows is Candle[] {
  if (!Array.isArray(rows) || rows.length === 0 || rows.length > MAX_LIST_ROWS) return false;
  let previous = -Infinity;
  for (const row of rows as unknown[]) {
    if (row === null || typeof row !== 'object') return false;
    const { time, open, high, low, close, volume } = row as Record<string, unknown>;
    if (typeof time !== 'number' || !Number.isFinite(time) || time <= previous) return false;
    if (!isPositive(open) || !isPositive(high) || !isPositive(low) || !isPositive(close)) return false;
    if (high < Math.max(open, close, low) || low > Math.min(open, close)) return false;
    if (typeof volume !== 'number' || !Number.isFinite(volume) || volume < 0) return false;
    previous = time;
  }
  return true;
}

// Exactly the six fields in their fixed order; the block checksum depends on this order.
export function copyCandle(row: Candle): Candle {
  return {
    time: row.time,
    open: row.open,
    high: row.high,
    low: row.low,
    close: row.close,
    volume: row.volume,
  };
}

export function sameCandle(a: Candle, b: Candle): boolean {
  return CANDLE_FIELDS.every((field) => Object.is(a[field], b[field]));
}

export function freezeSnapshot(at: number, rows: readonly Candle[]): CandleSnapshot {
  return Object.freeze({ at, rows: Object.freeze(rows.map((row) => Object.freeze(copyCandle(row)))) });
}

export function isFreshAt(at: unknown, now: number): at is number {
  return typeof at === 'number' && Number.isFinite(at) && at <= now && now - at < SNAPSHOT_LIFETIME_MS;
}

export function isFreshSnapshot(value: unknown, now: number): value is CandleSnapshot {
  if (value === null || typeof value !== 'object') return false;
  const { at, rows } = value as { at?: unknown; rows?: unknown };
  return isFreshAt(at, now) && isValidCandleList(rows);
}

export interface KeyParts {
  symbol: string;
  interval: Interval;
}

// A key is exactly one colon between a valid symbol and a known interval.
export function parseSnapshotKey(key: unknown): KeyParts | null {
  if (typeof key !== 'string') return null;
  const parts = key.split(':');
  if (parts.length !== 2) return null;
  const [symbol, interval] = parts as [string, string];
  if (!isContractSymbol(symbol) || !isInterval(interval)) return null;
  return { symbol, interval };
}

export function isValidSnapshotKey(key: unknown): key is string {
  return parseSnapshotKey(key) !== null;
}
