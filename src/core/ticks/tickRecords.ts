// What the ticks stream publishes (live candles and quotes) and the small pure parts it builds them
// with: number checks, the quote's derived fields and the copy-on-first-change map of a batch.
import type { LiveBar } from '../candles/candle';

// A candle as the service streams it: the shared live bar with its key and whatever else it carries.
export interface LiveCandle extends LiveBar {
  type: 'kline';
  symbol: string;
  interval: string;
  closed: boolean;
  [member: string]: unknown;
}

export interface LiveQuote {
  symbol: string;
  price: number;
  changePct: number;
  ts?: number;
  event_ms?: number;
  data_at?: string;
  status?: string;
  age_seconds?: number;
  source?: string;
  open24h?: number;
  _quote_session?: string;
  _quote_received?: number;
  [member: string]: unknown;
}

export interface TicksDiagnostics {
  connects: number;
  batches: number; // tick batches received
  staleTicks: number; // ticks dropped for their time stamp (or for a missing service clock)
}

export interface CandleWish {
  symbol: string;
  interval: string;
}

export type LiveCandleMap = ReadonlyMap<string, ReadonlyMap<number, LiveCandle>>;

export function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

export function isoFromSeconds(ts: number): string {
  return new Date(ts * 1000).toISOString();
}

export function changeFrom(price: number, open24h: number): number {
  return ((price - open24h) / open24h) * 100;
}

// A published map as one batch changes it: copied on the first change, so that observers see one
// new map per batch and nothing when the batch changed nothing.
export class MapDraft<K, V> {
  private copy: Map<K, V> | null = null;
  constructor(private readonly base: ReadonlyMap<K, V>) {}
  get(key: K): V | undefined {
    return (this.copy ?? this.base).get(key);
  }
  set(key: K, value: V): void {
    (this.copy ??= new Map(this.base)).set(key, value);
  }
  result(): Map<K, V> | null {
    return this.copy;
  }
}

export function sameOrderedSet(a: ReadonlySet<string> | undefined, b: ReadonlySet<string>): boolean {
  if (!a) return b.size === 0;
  if (a.size !== b.size) return false;
  const left = [...a];
  const right = [...b];
  return left.every((value, index) => value === right[index]);
}
