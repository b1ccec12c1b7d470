// Live bars folded into the shown list, bar by bar: a bar older than the list's newest is ignored,
// a bar already applied at an equal or later event is skipped, a changed bar replaces its row, the
// next bar is appended, and a bar beyond the next leaves a gap the caller fills from the network.
import type { Candle, LiveBar } from '../../core/candles/candle';
import { copyCandle, MAX_SHOWN_ROWS, sameCandle } from '../candles/candle';

const LIVE_BAR_MAX_AGE_S = 10;

export interface LiveFold {
  // Some bar was young enough to count as live data.
  anyFresh: boolean;
  // The new list, or null when no row changed.
  rows: readonly Candle[] | null;
  full: boolean;
  appended: number;
  // Rows cut off the front to stay within the shown limit.
  cut: number;
}

interface FoldState {
  list: Candle[];
  changed: boolean;
  appended: number;
  full: boolean;
}

// One bar into the list; answers false when it leaves a gap.
function foldBar(state: FoldState, bar: LiveBar, seconds: number): boolean {
  const { list } = state;
  const lastIndex = list.length - 1;
  const last = list[lastIndex] as Candle;
  const index = bar.time === last.time ? lastIndex : list.findIndex((row) => row.time === bar.time);
  if (index >= 0) {
    if (!sameCandle(list[index] as Candle, bar)) {
      list[index] = copyCandle(bar);
      state.changed = true;
      if (index !== lastIndex) state.full = true;
    }
    return true;
  }
  if (bar.time - last.time > seconds) return false;
  list.push(copyCandle(bar));
  state.appended += 1;
  state.changed = true;
  return true;
}

// `applied` (bar time → event ms) is updated in place; `onGap` runs for each bar that leaves a gap.
export function foldLiveBars(
  shown: readonly Candle[],
  live: readonly LiveBar[],
  applied: Map<number, number>,
  nowS: number,
  seconds: number,
  onGap: () => void,
): LiveFold {
  const notedLast = (shown[shown.length - 1] as Candle).time;
  const first = (shown[0] as Candle).time;
  const state: FoldState = { list: shown.slice(), changed: false, appended: 0, full: false };
  let anyFresh = false;
  for (const bar of [...live].sort((a, b) => a.time - b.time)) {
    if (nowS - bar.ts > LIVE_BAR_MAX_AGE_S) continue;
    anyFresh = true;
    if (bar.time < notedLast || bar.time < first) continue;
    const at = applied.get(bar.time);
    if (at !== undefined && bar.event_ms <= at) continue;
    // A gap in the feed: the network fills it rather than leaving a hole.
    if (!foldBar(state, bar, seconds)) {
      onGap();
      continue;
    }
    applied.set(bar.time, bar.event_ms);
  }
  if (!state.changed) return { anyFresh, rows: null, full: false, appended: 0, cut: 0 };
  const { list, appended } = state;
  const cut = Math.max(0, list.length - MAX_SHOWN_ROWS);
  const rows = cut > 0 ? list.slice(cut) : list;
  const third = rows[Math.max(0, rows.length - 3)] as Candle;
  for (const time of applied.keys()) if (time < third.time) applied.delete(time);
  return { anyFresh, rows, full: state.full || cut > 0 || appended > 1, appended, cut };
}
