// Indicator outputs as plain lists, to compare by value: the test library compares typed arrays
// slowly, and a line copied by `structuredClone` here is a typed array of another realm, which never
// equals one of this realm.
import { mapLines, type IndicatorCache, type IndicatorLines, type Series } from './indicatorCache';

export function lineValues(cache: IndicatorCache | undefined): IndicatorLines<number[]> | undefined {
  return cache && mapLines(cache, (line) => Array.from(line));
}

// One line's values (NaN where it has none).
export function values(line: Series | undefined): number[] | undefined {
  return line && Array.from(line);
}
