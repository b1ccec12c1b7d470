import { afterEach, describe, expect, it } from 'vitest';
import { normaliseReportWidth, readReportWidth, REPORT_WIDTH_KEY } from './reportWidth';

describe('normaliseReportWidth', () => {
  it.each([
    [250, 250],
    [560, 560],
    [333, 330],
    [335, 340],
    [249, 290],
    [561, 290],
    [Number.NaN, 290],
    [Number.POSITIVE_INFINITY, 290],
    ['400', 290],
  ])('%s → %s', (value, expected) => {
    expect(normaliseReportWidth(value)).toBe(expected);
  });
});

describe('readReportWidth', () => {
  afterEach(() => localStorage.clear());
  const year = 365 * 24 * 3_600_000;
  it.each([
    ['a stored width', JSON.stringify({ ts: Date.now() - 1_000, data: 420 }), 420],
    ['older than a year', JSON.stringify({ ts: Date.now() - year - 1_000, data: 420 }), 290],
    ['not JSON', '{', 290],
    ['a bare number', '420', 290],
  ])('%s', (_name, raw, expected) => {
    localStorage.setItem(REPORT_WIDTH_KEY, raw);
    expect(readReportWidth()).toBe(expected);
  });
});
