import { describe, expect, it } from 'vitest';
import { bar, bars } from './candleFixtures.testutil';
import { mergeHistory, mergeLiveCandles, unionByTime } from './merge';

const times = (rows: readonly { time: number }[]) => rows.map((row) => row.time);

describe('mergeLiveCandles', () => {
  const shown = bars(3, 60, 600); // 600, 660, 720
  it.each([
    ['an unclosed update of the last bar replaces it', [bar(720, 150)], [600, 660, 720], 150],
    ['the next bar is appended', [bar(780, 151)], [600, 660, 720, 780], 151],
    [
      'consecutive bars extend the list one interval at a time',
      [bar(840, 152), bar(780, 151)],
      [600, 660, 720, 780, 840],
      152,
    ],
    ['a bar two intervals on is a gap and ignored', [bar(840, 152)], [600, 660, 720], 102],
    ['a bar inside the list is not rewritten', [bar(660, 175)], [600, 660, 720], 102],
    ['a bar before the list is ignored', [bar(540, 175)], [600, 660, 720], 102],
  ])('%s', (_name, live, expectedTimes, lastClose) => {
    const merged = mergeLiveCandles(shown, live, 60);
    expect(times(merged)).toEqual(expectedTimes);
    expect(merged[merged.length - 1]?.close).toBe(lastClose);
  });

  it('takes a closed final bar and the unclosed bar after it', () => {
    const closed = { ...bar(720, 140), closed: true, ts: 1, event_ms: 1 };
    const running = { ...bar(780, 141), closed: false, ts: 2, event_ms: 2 };
    const merged = mergeLiveCandles(shown, [running, closed], 60);
    expect(merged.map((row) => row.close)).toEqual([100, 101, 140, 141]);
    // Only the six candle fields are copied into the list.
    expect(Object.keys(merged[3] as object)).toEqual(['time', 'open', 'high', 'low', 'close', 'volume']);
  });

  it('leaves an empty list and the shown list itself alone', () => {
    expect(mergeLiveCandles([], [bar(60)], 60)).toEqual([]);
    const before = JSON.stringify(shown);
    mergeLiveCandles(shown, [bar(720, 150), bar(780)], 60);
    expect(JSON.stringify(shown)).toBe(before);
  });
});

describe('mergeHistory', () => {
  it('keeps older shown history under a shorter fresh list, fresh rows winning', () => {
    const shown = bars(10, 60, 0); // 0 … 540
    const fresh = [bar(480, 500), bar(540, 501), bar(600, 502)];
    const merged = mergeHistory(shown, fresh);
    expect(times(merged)).toEqual([0, 60, 120, 180, 240, 300, 360, 420, 480, 540, 600]);
    expect(merged.slice(-3).map((row) => row.close)).toEqual([500, 501, 502]);
  });

  it('answers the fresh list when it is at least as long as the shown one', () => {
    const fresh = bars(3, 60, 600);
    expect(mergeHistory(bars(3), fresh)).toBe(fresh);
  });

  it('keeps at most the newest 6000 rows', () => {
    const merged = unionByTime(bars(6000, 60, 0), bars(10, 60, 6000 * 60));
    expect(merged).toHaveLength(6000);
    expect(merged[0]?.time).toBe(10 * 60);
    expect(merged[5999]?.time).toBe(6009 * 60);
  });
});
