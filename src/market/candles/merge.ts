// Pure merge rules for candle lists: fresh lists over shown history, live bars over a list, newer
// rows over older ones.
import { copyCandle, MAX_SHOWN_ROWS, type Candle } from './candle';

function newestRows(rows: Candle[], limit = MAX_SHOWN_ROWS): Candle[] {
  return rows.length > limit ? rows.slice(rows.length - limit) : rows;
}

// Rows of `base` overwritten by rows of `over` with the same time, ascending, newest 6000.
export function unionByTime(base: readonly Candle[], over: readonly Candle[]): Candle[] {
  const byTime = new Map<number, Candle>();
  for (const row of base) byTime.set(row.time, row);
  for (const row of over) byTime.set(row.time, row);
  return newestRows([...byTime.values()].sort((a, b) => a.time - b.time));
}

// A fresh full answer replaces the shown list unless the user has scrolled further back than it
// reaches: then the older shown history survives under the fresh rows.
export function mergeHistory(shown: readonly Candle[], fresh: readonly Candle[]): readonly Candle[] {
  return shown.length > fresh.length ? unionByTime(shown, fresh) : fresh;
}

// Folds live bars into a list. Only bars from the list's last bar on are taken, and each may extend
// the list by at most one interval, so a gap in the feed never produces a hole in the chart.
export function mergeLiveCandles(
  rows: readonly Candle[],
  // Live bars (the ticks stream's carry more fields than a candle; the merge uses a candle's).
  live: Iterable<Candle>,
  intervalSeconds: number,
): readonly Candle[] {
  if (rows.length === 0) return rows;
  const first = (rows[0] as Candle).time;
  const lastShown = (rows[rows.length - 1] as Candle).time;
  let last = lastShown;
  const tail = new Map<number, Candle>([[lastShown, rows[rows.length - 1] as Candle]]);
  const ascending = [...live].sort((a, b) => a.time - b.time);
  for (const bar of ascending) {
    if (bar.time < first || bar.time > last + intervalSeconds) continue;
    if (bar.time < lastShown) continue;
    tail.set(bar.time, copyCandle(bar));
    last = Math.max(last, bar.time);
  }
  const merged = rows.slice(0, -1);
  for (const time of [...tail.keys()].sort((a, b) => a - b)) merged.push(tail.get(time) as Candle);
  return merged;
}
