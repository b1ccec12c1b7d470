// The output series of the indicator engine: one array per line, indexed like the candle rows, a
// number where the indicator is defined and null during its warm-up.

export type Series = (number | null)[];

export interface BollLines {
  mid: Series;
  upper: Series;
  lower: Series;
}

export interface MacdLines {
  dif: Series;
  dea: Series;
  hist: Series;
}

export interface KdjLines {
  k: Series;
  d: Series;
  j: Series;
}

// Only the outputs of the chosen overlay and panes exist.
export interface IndicatorCache {
  ma?: Series[];
  em?: Series[];
  b?: BollLines;
  vma?: Series[];
  rs?: Series[];
  m?: MacdLines;
  kj?: KdjLines;
  w?: Series;
  cc?: Series;
  atr?: Series;
  obv?: Series;
  mfi?: Series;
  roc?: Series;
}

export type CacheName = keyof IndicatorCache;

const LIST_OUTPUTS = ['ma', 'em', 'vma', 'rs'] as const;
const NAMED_OUTPUTS = {
  b: ['mid', 'upper', 'lower'],
  m: ['dif', 'dea', 'hist'],
  kj: ['k', 'd', 'j'],
} as const;
const SINGLE_OUTPUTS = ['w', 'cc', 'atr', 'obv', 'mfi', 'roc'] as const;

// Builds a cache of the same shape with every line passed through `change`.
export function mapLines(cache: IndicatorCache, change: (line: Series) => Series): IndicatorCache {
  const result: IndicatorCache = {};
  for (const name of LIST_OUTPUTS) {
    const lines = cache[name];
    if (lines) result[name] = lines.map(change);
  }
  if (cache.b)
    result.b = { mid: change(cache.b.mid), upper: change(cache.b.upper), lower: change(cache.b.lower) };
  if (cache.m) result.m = { dif: change(cache.m.dif), dea: change(cache.m.dea), hist: change(cache.m.hist) };
  if (cache.kj) result.kj = { k: change(cache.kj.k), d: change(cache.kj.d), j: change(cache.kj.j) };
  for (const name of SINGLE_OUTPUTS) {
    const line = cache[name];
    if (line) result[name] = change(line);
  }
  return result;
}

// Every line of the cache, in a fixed order.
export function listLines(cache: IndicatorCache): Series[] {
  const lines: Series[] = [];
  mapLines(cache, (line) => {
    lines.push(line);
    return line;
  });
  return lines;
}

export function copyCache(cache: IndicatorCache): IndicatorCache {
  return mapLines(cache, (line) => line.slice());
}

function isSeries(value: unknown): value is Series {
  return (
    Array.isArray(value) &&
    value.every((item) => item === null || (typeof item === 'number' && !Number.isNaN(item)))
  );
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
