import { describe, expect, it } from 'vitest';
import { detailMatchesWindow } from './windowCheck';

const START = '2024-05-01T00:00:00.000Z';
const after = (days: number) => new Date(Date.parse(START) + days * 86_400_000).toISOString();
const tracked = (performance: Record<string, unknown>, series?: Record<string, unknown>) => ({
  in_db: true,
  wallet: { id: 1, performance },
  ...(series ? { performance_series: series } : {}),
});
const window30 = { window_start: START, window_end: after(30) };

describe('detailMatchesWindow', () => {
  it.each([
    ['days and both windows agree', tracked({ days: 30, ...window30 }, window30), 30, true],
    ['the same answer for the other window', tracked({ days: 30, ...window30 }, window30), 90, false],
    ['90 days', tracked({ days: 90, window_start: START, window_end: after(90) }), 90, true],
    ['a window of 29.5 days', tracked({ days: 30, window_start: START, window_end: after(29.5) }), 30, false],
    [
      'within a millionth of a day',
      tracked({ window_start: START, window_end: after(30.0000005) }),
      30,
      true,
    ],
    ['just beyond it', tracked({ window_start: START, window_end: after(30.00001) }), 30, false],
    [
      'spans disagreeing',
      tracked({ days: 30, ...window30 }, { window_start: START, window_end: after(90) }),
      30,
      false,
    ],
    ['days other than 30 or 90', tracked({ days: 45 }), 30, false],
    ['no span at all', tracked({ pnl: 5 }), 30, false],
    [
      'a non-text end',
      tracked({ days: 30, window_start: START, window_end: Date.parse(after(30)) }),
      30,
      false,
    ],
    ['a non-text start', tracked({ days: 30, window_start: null, window_end: after(30) }), 30, false],
    ['an unreadable end', tracked({ days: 30, window_start: START, window_end: 'soon' }), 30, false],
    ['untracked, 30', { in_db: false }, 30, true],
    ['untracked, 90', { in_db: false, positions: [] }, 90, true],
    ['untracked flag but a wallet', { in_db: false, wallet: {} }, 30, false],
    ['not an object', null, 30, false],
  ] as const)('%s', (_name, detail, days, expected) => {
    expect(detailMatchesWindow(detail, days)).toBe(expected);
  });
});
