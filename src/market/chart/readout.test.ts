import { describe, expect, it } from 'vitest';
import { barReadout, visibleExtremes } from './readout';
import { formatIndicatorValue, formatVolume } from './numberText';

describe('bar read-out', () => {
  it('formats a rising and a falling bar', () => {
    const time = Date.parse('2026-03-04T16:00:00Z') / 1000;
    expect(
      barReadout({ time, open: 100, high: 110, low: 95, close: 105, volume: 1_234_567 }, 2, true),
    ).toEqual({
      time: '2026-03-05 00:00',
      open: '100.00',
      high: '110.00',
      low: '95.00',
      close: '105.00',
      changePct: '+5.00%',
      change: '+5.00',
      volume: '1.23M',
      up: true,
    });
    const down = barReadout(
      { time, open: 2000, high: 2000, low: 1500, close: 1500, volume: 12.34 },
      1,
      false,
    );
    expect([down.time, down.close, down.changePct, down.change, down.volume, down.up]).toEqual([
      '03-05 00:00',
      '1,500.0',
      '-25.00%',
      '-500.0',
      '12.3',
      false,
    ]);
  });

  it.each([
    [1_500_000, '1.50M'],
    [999_999, '1000.00K'],
    [1000, '1.00K'],
    [999.94, '999.9'],
    [null, '--'],
  ])('volume %s reads %s', (value, text) => {
    expect(formatVolume(value)).toBe(text);
  });

  it.each([
    [123.456, '123.46'],
    [0.012345, '0.012345'],
    [-0.0000123456, '-0.000012346'],
    [1e-14, '1.000e-14'],
    [0, '0.00'],
    [Number.NaN, '--'],
  ])('indicator value %s reads %s', (value, text) => {
    expect(formatIndicatorValue(value)).toBe(text);
  });
});

describe('visible high and low', () => {
  const rows = [5, 9, 3, 9, 3, 7].map((v, i) => ({
    time: i,
    open: v,
    high: v + 1,
    low: v - 1,
    close: v,
    volume: 1,
  }));
  it.each([
    [0, 5, { high: 1, low: 2 }],
    [2.4, 4.6, { high: 3, low: 4 }],
    [-10, 0.5, { high: 0, low: 0 }],
    [4.2, 20, { high: 5, low: 5 }],
  ])('range %f..%f', (from, to, expected) => {
    expect(visibleExtremes(rows, from, to)).toEqual(expected);
  });
  it('is empty when no bar lies in the range', () => {
    expect(visibleExtremes(rows, 7, 9)).toBeNull();
  });
});
