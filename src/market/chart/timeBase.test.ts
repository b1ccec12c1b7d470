import { describe, expect, it } from 'vitest';
import { TickMarkType } from 'lightweight-charts';
import { crosshairTimeLabel, fromChartTime, readoutTime, tickMarkLabel, toChartTime } from './timeBase';

const at = (iso: string) => Date.parse(iso) / 1000;

describe('chart time base', () => {
  it('shifts bar times by eight hours and back', () => {
    const bar = at('2026-03-04T16:00:00Z');
    expect(toChartTime(bar)).toBe(at('2026-03-05T00:00:00Z'));
    expect(fromChartTime(toChartTime(bar))).toBe(bar);
  });

  it.each([
    ['2026-03-04T16:00:00Z', '26年3月5日 00:00', '2026-03-05 00:00', '03-05 00:00'],
    ['2026-12-31T15:59:00Z', '26年12月31日 23:59', '2026-12-31 23:59', '12-31 23:59'],
    ['2009-01-01T07:05:00Z', '09年1月1日 15:05', '2009-01-01 15:05', '01-01 15:05'],
  ])('a bar at %s reads as Beijing time', (iso, crosshair, desktop, narrow) => {
    const bar = at(iso);
    expect(crosshairTimeLabel(toChartTime(bar))).toBe(crosshair);
    expect(readoutTime(bar, true)).toBe(desktop);
    expect(readoutTime(bar, false)).toBe(narrow);
  });

  it.each([
    [TickMarkType.Year, '2027'],
    [TickMarkType.Month, 'Jan'],
    [TickMarkType.DayOfMonth, '1'],
    [TickMarkType.Time, '00:00'],
    [TickMarkType.TimeWithSeconds, '00:00:00'],
  ])('tick mark of kind %s is read in UTC from the shifted time', (type, label) => {
    // 16:00 UTC on New Year's Eve is midnight of the new year in Beijing.
    expect(tickMarkLabel(toChartTime(at('2026-12-31T16:00:00Z')), type, 'en-US')).toBe(label);
  });

  it('ignores non-numeric times', () => {
    expect(crosshairTimeLabel('2026-01-01')).toBe('');
  });
});
