import { describe, expect, it } from 'vitest';
import {
  captureVeru,
  cleanSavedVeru,
  defaultRange,
  restoreRange,
  SavedVerus,
  type SavedVeru,
} from './savedViews';

const H = 3600;
// 100 hourly bars with one missing hour after bar 49 (times are not a plain arithmetic sequence).
const times = Array.from({ length: 100 }, (_, i) => 1_700_000_000 + (i < 50 ? i : i + 1) * H);

describe('saved chart views', () => {
  it.each([
    ['inside the data', { from: 20.5, to: 70.25 }],
    ['across the gap', { from: 45, to: 55 }],
    ['past the newest bar, not following', { from: 10, to: 96 }],
    ['before the first bar', { from: -8, to: 30 }],
  ])('round-trips a view %s on the same list', (_name, range) => {
    const saved = captureVeru(range, times, H, null);
    const restored = restoreRange(saved, times, H, true);
    expect(restored?.from).toBeCloseTo(range.from, 9);
    expect(restored?.to).toBeCloseTo(range.to, 9);
  });

  it('finds a non-following view by time after older bars were added in front', () => {
    const saved = captureVeru({ from: 40, to: 60 }, times, H, null);
    const older = Array.from({ length: 30 }, (_, i) => (times[0] as number) - (30 - i) * H);
    const restored = restoreRange(saved, [...older, ...times], H, true);
    expect(restored?.from).toBeCloseTo(70);
    expect(restored?.to).toBeCloseTo(90);
  });

  it('keeps a following view at the same distance from the newest bar after new bars arrive', () => {
    const saved = captureVeru({ from: 60, to: 103 }, times, H, null) as SavedVeru;
    expect(saved.followLatest).toBe(true);
    expect(saved.rightOffset).toBeCloseTo(4);
    const longer = [...times, (times[99] as number) + H, (times[99] as number) + 2 * H];
    expect(restoreRange(saved, longer, H, true)).toEqual({ from: 62, to: 105 });
  });

  it('extrapolates the times of range ends beyond the data by the interval', () => {
    const saved = captureVeru({ from: -2, to: 101.5 }, times, H, null) as SavedVeru;
    expect(saved.fromTime).toBe((times[0] as number) - 2 * H);
    expect(saved.toTime).toBe((times[99] as number) + 2.5 * H);
  });

  const base: SavedVeru = {
    span: 40,
    fromTime: times[10] as number,
    toTime: times[50] as number,
    followLatest: false,
    rightOffset: -49,
    densityVersion: 2,
    priceMain: null,
    priceSubs: [],
  };
  it.each([
    ['a zero span', { span: 0 }],
    ['a non-finite field', { toTime: Number.NaN }],
    ['a following view far right of the data', { followLatest: true, rightOffset: 32 }],
    ['a range wholly before the data', { fromTime: 1, toTime: 1000 }],
    ['a range wholly after the data', { fromTime: 1e10, toTime: 1e10 + 1 }],
    ['an old density version on the desktop', { densityVersion: undefined }],
  ])('ignores %s', (_name, change) => {
    expect(restoreRange({ ...base, ...change } as SavedVeru, times, H, true)).toBeNull();
  });

  it('accepts an old density version on the narrow layout', () => {
    expect(restoreRange({ ...base, densityVersion: undefined }, times, H, false)).toEqual({
      from: 10,
      to: 50,
    });
  });

  it('reads views from outside defensively', () => {
    expect(cleanSavedVeru({ ...base, priceMain: { manual: true, minValue: 1, maxValue: 2 } })).toEqual({
      ...base,
      priceMain: { manual: true, minValue: 1, maxValue: 2 },
    });
    expect(cleanSavedVeru({ ...base, span: '40' })).toBeNull();
    expect(cleanSavedVeru('view')).toBeNull();
    expect(cleanSavedVeru({ ...base, priceMain: { minValue: 'x' } })?.priceMain).toBeNull();
  });

  it('remembers 24 keys, the oldest out', () => {
    const views = new SavedVerus();
    for (let i = 0; i < 26; i += 1) views.set(`k${i}`, base);
    views.set('k2', base); // refreshed: now the newest
    views.set('k26', base);
    expect(views.size).toBe(24);
    expect(views.get('k0')).toBeUndefined();
    expect(views.get('k3')).toBeUndefined();
    expect(views.get('k2')).toBeDefined();
  });
});

describe('default view', () => {
  it.each([
    // bars, width, label width, desktop → from, to
    [1000, 700, 76, true, 900, 999 + (90 * 100) / 610],
    [1000, 1400, 76, true, 850, 999 + (90 * 150) / 1310],
    [1000, 300, 76, true, 915, 999 + (90 * 85) / 210],
    [1000, 100, 76, false, 945, 999 + (32 * 55) / 68],
    [30, 700, 76, true, 0, 29 + (90 * 30) / 610],
  ])('%i bars in %i px', (bars, width, label, desktop, from, to) => {
    const range = defaultRange(bars, width, label, desktop);
    expect(range.from).toBe(from);
    expect(range.to).toBeCloseTo(to, 9);
  });
});
