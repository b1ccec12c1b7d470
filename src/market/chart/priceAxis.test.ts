import { describe, expect, it } from 'vitest';
import { axisText, axisTicks, markerRight, niceStep, stretchRange, visibleTicks } from './priceAxis';

describe('price axis ticks', () => {
  it.each([
    [0.7, 1],
    [1, 1],
    [1.3, 2],
    [2.2, 2.5],
    [3, 5],
    [7, 10],
    [13, 20],
    [0.0031, 0.005],
    [240, 250],
  ])('nice(%f) = %f', (f, step) => {
    expect(niceStep(f)).toBeCloseTo(step, 12);
  });

  it('places multiples of the step from the lowest, dropping those near the edges', () => {
    // 100..110 over 320 px: 5 slots of 64 px → step 2; 100 and 110 sit on the edges.
    const { step, ticks } = axisTicks(110, 100, 320, 64);
    expect(step).toBe(2);
    expect(ticks.map((tick) => tick.value)).toEqual([102, 104, 106, 108]);
    expect(ticks.find((tick) => tick.value === 104)?.y).toBeCloseTo(192);
    // 100..111 over 260 px: 4 slots → 2.75 → step 5, starting from the first multiple above 100.
    expect(axisTicks(100, 111, 260, 64).ticks.map((tick) => tick.value)).toEqual([105, 110]);
  });

  it('rounds float noise and never makes negative zero', () => {
    const { ticks } = axisTicks(0.3, -0.3, 200, 26);
    const values = ticks.map((tick) => tick.value);
    expect(values).toContain(0);
    expect(values.every((value) => String(value).length < 8)).toBe(true);
    expect(values.some((value) => Object.is(value, -0))).toBe(false);
  });

  it('gives at most 16 ticks and none for an empty range', () => {
    expect(axisTicks(1000, 0, 100000, 26).ticks.length).toBeLessThanOrEqual(16);
    expect(axisTicks(5, 5, 300, 64).ticks).toEqual([]);
  });
});

describe('price axis texts', () => {
  it.each([
    ['main', 64123.5, 10, 2, '64,123.50'],
    ['main', 0.000123, 0.00001, 7, '0.0001230'],
    ['volume', 1_234_567, 500_000, 2, '1.23M'],
    ['volume', 2_500_000_000, 5e8, 2, '2.5B'],
    ['volume', 1500, 500, 2, '1.5K'],
    ['volume', 800, 200, 2, '800'],
    ['macd', 0.0123456, 0.01, 2, '0.012346'],
    ['other', 55.5, 0.5, 2, '55.5'],
    ['other', 55.5, 10, 2, '56'],
    ['other', 0.123456, 0.05, 2, '0.12'],
  ] as const)('%s tick %f (step %f) reads %s', (kind, value, step, precision, text) => {
    expect(axisText(kind, value, step, precision)).toBe(text);
  });

  it('a cursor label without step uses the value own precision, at least two decimals', () => {
    expect(axisText('other', 55.123456, undefined, 2)).toBe('55.1235');
    expect(axisText('other', 12345.678, undefined, 2)).toBe('12345.68');
  });

  it('hides ticks near the cursor label and the price marker', () => {
    const ticks = [10, 30, 50, 70].map((y) => ({ value: y, y }));
    expect(visibleTicks(ticks, 22, 65).map((tick) => tick.y)).toEqual([]);
    expect(visibleTicks(ticks, null, 90).map((tick) => tick.y)).toEqual([10, 30, 50]);
  });
});

describe('current-price marker', () => {
  const width = 800;
  const label = 70;
  // The right edge of the marker; its left edge is that minus the label width.
  it.each([
    [null, 798],
    [400, 798],
    [790, 780],
    [width - 2 - label - 10, 708],
    [width + 4, 794],
    [width + 5, 798],
  ])("newest bar at x=%s puts the marker's right edge at %i", (barX, right) => {
    expect(markerRight(barX, width, label)).toBe(right);
  });

  it.each([
    ['the newest bar close to the left side', 50, 100, 70, 72],
    ['a pane narrower than the label', 20, 60, 70, 58],
  ])('stays inside the pane with %s', (_case, barX, paneWidth, labelWidth, right) => {
    const edge = markerRight(barX, paneWidth, labelWidth);
    expect(edge).toBe(right);
    expect(edge).toBeLessThanOrEqual(paneWidth - 2);
  });
});

describe('price-axis stretch', () => {
  it.each([
    [100, 200, Math.E],
    [-100, 200, 1 / Math.E],
    [400, 200, Math.E ** 2],
    [-1000, 200, Math.E ** -2],
    [0, 200, 1],
  ])('dy %i over %i px scales the half-range by %f', (dy, h, factor) => {
    const { min, max } = stretchRange({ min: 90, max: 110 }, dy, h);
    expect((min + max) / 2).toBeCloseTo(100);
    expect((max - min) / 2).toBeCloseTo(10 * factor);
  });
});
