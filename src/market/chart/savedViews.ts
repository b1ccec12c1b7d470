// What part of the history a chart showed, kept per candle key so that returning to a coin and
// interval (or reloading the page) shows the same stretch again. A view is remembered by bar times,
// not indices, because older history may have been added in front meanwhile.
import { RecentMap } from '../../core/util/recentMap';
import type { LogicalRange } from './chartView';

export const DENSITY_VERSION = 2;
const REMEMBERED_VIEWS = 24;
const FOLLOW_BARS = 2;
const FOLLOW_OFFSET_LIMIT = 0.8;

export interface PriceRangeRecord {
  manual: boolean;
  minValue: number;
  maxValue: number;
}

export interface SavedVeru {
  span: number;
  fromTime: number;
  toTime: number;
  followLatest: boolean;
  rightOffset: number;
  densityVersion?: number;
  priceMain: PriceRangeRecord | null;
  priceSubs: (PriceRangeRecord | null)[];
}

// The bar time at a (possibly fractional, possibly outside) logical index, extrapolated by the
// interval beyond the ends.
export function timeAtIndex(times: readonly number[], index: number, intervalS: number): number {
  const last = times.length - 1;
  if (last < 0) return Number.NaN;
  if (index <= 0) return (times[0] as number) + index * intervalS;
  if (index >= last) return (times[last] as number) + (index - last) * intervalS;
  const low = Math.floor(index);
  const a = times[low] as number;
  const b = times[low + 1] as number;
  return a + (b - a) * (index - low);
}

// The inverse of `timeAtIndex`.
export function indexAtTime(times: readonly number[], time: number, intervalS: number): number {
  const last = times.length - 1;
  if (last < 0) return Number.NaN;
  const first = times[0] as number;
  const newest = times[last] as number;
  if (time <= first) return (time - first) / intervalS;
  if (time >= newest) return last + (time - newest) / intervalS;
  let lo = 0;
  let hi = last;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if ((times[mid] as number) <= time) lo = mid;
    else hi = mid;
  }
  const a = times[lo] as number;
  const b = times[hi] as number;
  return lo + (b === a ? 0 : (time - a) / (b - a));
}

export function captureVeru(
  range: LogicalRange,
  times: readonly number[],
  intervalS: number,
  priceMain: PriceRangeRecord | null,
  priceSubs: (PriceRangeRecord | null)[] = [],
): SavedVeru | null {
  if (times.length === 0 || !Number.isFinite(range.from) || !Number.isFinite(range.to)) return null;
  const newest = times.length - 1;
  return {
    span: range.to - range.from,
    fromTime: timeAtIndex(times, range.from, intervalS),
    toTime: timeAtIndex(times, range.to, intervalS),
    followLatest: range.to >= newest - FOLLOW_BARS,
    rightOffset: range.to - newest,
    densityVersion: DENSITY_VERSION,
    priceMain,
    priceSubs,
  };
}

function finite(...values: number[]): boolean {
  return values.every((value) => Number.isFinite(value));
}

// The logical range a saved view asks for on this list, or null when it no longer applies.
export function restoreRange(
  saved: SavedVeru | null | undefined,
  times: readonly number[],
  intervalS: number,
  desktop: boolean,
): LogicalRange | null {
  if (!saved || times.length === 0) return null;
  const { span, fromTime, toTime, rightOffset } = saved;
  if (!finite(span, fromTime, toTime, rightOffset) || span <= 0) return null;
  if (desktop && saved.densityVersion !== DENSITY_VERSION) return null;
  const newest = times.length - 1;
  if (saved.followLatest) {
    if (rightOffset >= FOLLOW_OFFSET_LIMIT * span) return null;
    const to = newest + rightOffset;
    return { from: to - span, to };
  }
  if (toTime < (times[0] as number) || fromTime > (times[newest] as number)) return null;
  return { from: indexAtTime(times, fromTime, intervalS), to: indexAtTime(times, toTime, intervalS) };
}

// Reads a view from outside (the shell's reload record): anything malformed counts as absent.
export function cleanSavedVeru(value: unknown): SavedVeru | null {
  if (!value || typeof value !== 'object') return null;
  const record = value as Record<string, unknown>;
  const number = (name: string) => (typeof record[name] === 'number' ? (record[name] as number) : Number.NaN);
  const price = (raw: unknown): PriceRangeRecord | null => {
    if (!raw || typeof raw !== 'object') return null;
    const { manual, minValue, maxValue } = raw as Record<string, unknown>;
    if (typeof minValue !== 'number' || typeof maxValue !== 'number' || !finite(minValue, maxValue))
      return null;
    return { manual: manual === true, minValue, maxValue };
  };
  const saved: SavedVeru = {
    span: number('span'),
    fromTime: number('fromTime'),
    toTime: number('toTime'),
    followLatest: record.followLatest === true,
    rightOffset: number('rightOffset'),
    priceMain: price(record.priceMain),
    priceSubs: Array.isArray(record.priceSubs) ? record.priceSubs.map(price) : [],
  };
  if (typeof record.densityVersion === 'number') saved.densityVersion = record.densityVersion;
  return finite(saved.span, saved.fromTime, saved.toTime, saved.rightOffset) ? saved : null;
}

// The views of recently shown keys, oldest out: the chart's one memory of visible ranges.
export class SavedVerus extends RecentMap<SavedVeru> {
  constructor() {
    super(REMEMBERED_VIEWS);
  }
}

export const savedVerus = new SavedVerus();

// The view shown when none is saved, and by "回到最新": the newest bars with room on the right for
// the price marker.
export function defaultRange(
  bars: number,
  paneWidth: number,
  labelWidth: number,
  desktop: boolean,
): LogicalRange {
  const w = Math.max(0, paneWidth);
  const margin = Math.min(0.32 * w, labelWidth + 14);
  const perView = desktop ? Math.max(85, Math.min(150, Math.round(w / 7))) : 55;
  const p = Math.min(bars, perView);
  return { from: Math.max(0, bars - p), to: bars - 1 + (margin * p) / Math.max(1, w - margin) };
}
