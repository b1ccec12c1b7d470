// The output lines of the indicator engine: one typed array per line, indexed like the candle rows,
// holding the value where the indicator is defined and NaN during its warm-up. Plain doubles keep
// a full pass free of a heap number per value, and copy to and from the worker as one block each.

export type Series = Float64Array;

// Where a line has no value yet.
export const NO_VALUE = Number.NaN;

export function hasValue(value: number | undefined): value is number {
  return value !== undefined && !Number.isNaN(value);
}

export interface BollLines<T = Series> {
  mid: T;
  upper: T;
  lower: T;
}

export interface MacdLines<T = Series> {
  dif: T;
  dea: T;
  hist: T;
}

export interface KdjLines<T = Series> {
  k: T;
  d: T;
  j: T;
}

// The outputs of the chosen overlay and panes, each line a `T` (only those outputs exist).
export interface IndicatorLines<T> {
  ma?: T[];
  em?: T[];
  b?: BollLines<T>;
  vma?: T[];
  rs?: T[];
  m?: MacdLines<T>;
  kj?: KdjLines<T>;
  w?: T;
  cc?: T;
  atr?: T;
  obv?: T;
  mfi?: T;
  roc?: T;
}

export type IndicatorCache = IndicatorLines<Series>;

export type CacheName = keyof IndicatorCache;

const LIST_OUTPUTS = ['ma', 'em', 'vma', 'rs'] as const;
const NAMED_OUTPUTS = {
  b: ['mid', 'upper', 'lower'],
  m: ['dif', 'dea', 'hist'],
  kj: ['k', 'd', 'j'],
} as const;
const SINGLE_OUTPUTS = ['w', 'cc', 'atr', 'obv', 'mfi', 'roc'] as const;

// Builds lines of the same shape with every line passed through `change`, in the order of `listLines`.
export function mapLines<T, U>(cache: IndicatorLines<T>, change: (line: T) => U): IndicatorLines<U> {
  const result: IndicatorLines<U> = {};
  for (const name of LIST_OUTPUTS) {
    const lines = cache[name];
    if (lines) result[name] = lines.map((line) => change(line));
  }
  if (cache.b)
    result.b = { mid: change(cache.b.mid), upper: change(cache.b.upper), lower: change(cache.b.lower) };
  if (cache.m) result.m = { dif: change(cache.m.dif), dea: change(cache.m.dea), hist: change(cache.m.hist) };
  if (cache.kj) result.kj = { k: change(cache.kj.k), d: change(cache.kj.d), j: change(cache.kj.j) };
  for (const name of SINGLE_OUTPUTS) {
    const line = cache[name];
    if (line !== undefined) result[name] = change(line);
  }
  return result;
}

// Every line, in a fixed order.
export function listLines<T>(cache: IndicatorLines<T>): T[] {
  const lines: T[] = [];
  mapLines(cache, (line) => {
    lines.push(line);
    return line;
  });
  return lines;
}

// Lines of their own (each in a buffer of exactly its length), free to be changed or transferred.
export function copyCache(cache: IndicatorCache): IndicatorCache {
  return mapLines(cache, (line) => line.slice());
}

// `line` up to `from`, then `tail`: written into the same buffer where it has room (the returned view
// then shares it with `line`), otherwise into a new one of twice the length so that a line extended
// bar by bar is copied only now and then.
export function spliceLine(line: Series, from: number, tail: Series): Series {
  const length = from + tail.length;
  const capacity = line.byteOffset === 0 ? line.buffer.byteLength / Float64Array.BYTES_PER_ELEMENT : 0;
  let result: Series;
  if (length <= capacity) result = new Float64Array(line.buffer, 0, length);
  else {
    result = new Float64Array(Math.max(length, 2 * from));
    result.set(line.subarray(0, from));
    result = result.subarray(0, length);
  }
  result.set(tail, from);
  return result;
}

// A typed line from this or another realm (a worker's reply is rebuilt in the receiving one).
function isSeries(value: unknown): value is Series {
  return Object.prototype.toString.call(value) === '[object Float64Array]';
}

function isSeriesList(value: unknown): value is Series[] {
  return Array.isArray(value) && value.every(isSeries);
}

function hasNamedLines(value: unknown, names: readonly string[]): boolean {
  if (value === null || typeof value !== 'object') return false;
  const record = value as Record<string, unknown>;
  return names.every((name) => isSeries(record[name]));
}

// Whether a value received from elsewhere (the worker) is a well-formed cache with exactly the
// outputs `expected` names.
export function isCacheOf(value: unknown, expected: ReadonlySet<CacheName>): value is IndicatorCache {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const record = value as Record<string, unknown>;
  const present = Object.keys(record);
  if (present.length !== expected.size || !present.every((name) => expected.has(name as CacheName)))
    return false;
  for (const name of present) {
    const item = record[name];
    if (name in NAMED_OUTPUTS) {
      if (!hasNamedLines(item, NAMED_OUTPUTS[name as keyof typeof NAMED_OUTPUTS])) return false;
    } else if ((LIST_OUTPUTS as readonly string[]).includes(name)) {
      if (!isSeriesList(item)) return false;
    } else if (!isSeries(item)) return false;
  }
  return true;
}
