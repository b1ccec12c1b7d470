import { describe, expect, it } from 'vitest';
import { bucketStart, intervalLabel, intervalSeconds, INTERVALS } from './intervals';

const utc = (text: string) => Date.parse(`${text}Z`) / 1000;

describe('bucketStart', () => {
  it.each([
    // Weeks start on Monday 00:00 UTC, whatever day of the week the moment falls on.
    ['1w', '2026-12-14T00:00:00', '2026-12-14T00:00:00'], // Monday itself
    ['1w', '2026-12-16T13:45:10', '2026-12-14T00:00:00'], // Wednesday
    ['1w', '2026-12-20T23:59:59', '2026-12-14T00:00:00'], // Sunday night
    ['1w', '2026-12-13T23:59:59', '2026-12-07T00:00:00'], // the Sunday before
    ['1w', '1970-01-01T00:00:00', '1969-12-29T00:00:00'], // the epoch was a Thursday
    ['1w', '1900-01-03T12:00:00', '1900-01-01T00:00:00'], // before the epoch
    ['1d', '2026-12-16T23:59:59', '2026-12-16T00:00:00'],
    ['1d', '1969-12-31T06:00:00', '1969-12-31T00:00:00'],
    // Three-day buckets are aligned on the epoch, not on weeks or months.
    ['3d', '1970-01-03T23:59:59', '1970-01-01T00:00:00'],
    ['3d', '1970-01-04T00:00:00', '1970-01-04T00:00:00'],
    ['3d', '2026-12-16T10:00:00', '2026-12-15T00:00:00'],
    ['4h', '2026-12-16T03:59:59', '2026-12-16T00:00:00'],
    ['15m', '2026-12-16T10:44:59', '2026-12-16T10:30:00'],
    ['1m', '2026-12-16T10:44:59', '2026-12-16T10:44:00'],
    // An unknown interval counts as one hour.
    ['7m', '2026-12-16T10:44:59', '2026-12-16T10:00:00'],
  ])('%s of %s is %s', (interval, moment, start) => {
    expect(bucketStart(utc(moment), interval)).toBe(utc(start));
  });

  it('gives every moment of a bucket the same start for every interval', () => {
    for (const interval of INTERVALS) {
      const length = intervalSeconds(interval);
      const start = bucketStart(utc('2026-12-16T10:44:59'), interval);
      expect(bucketStart(start, interval)).toBe(start);
      expect(bucketStart(start + length - 1, interval)).toBe(start);
      expect(bucketStart(start - 1, interval)).toBe(start - length);
    }
  });
});

describe('interval table', () => {
  it('lists the main intervals first and every interval once', () => {
    expect(INTERVALS.slice(0, 4)).toEqual(['15m', '1h', '4h', '1d']);
    expect(new Set(INTERVALS).size).toBe(14);
  });

  it.each([
    ['1m', 60, '1m'],
    ['30m', 1800, '30m'],
    ['1h', 3600, '1H'],
    ['12h', 43200, '12H'],
    ['3d', 259200, '3D'],
    ['1w', 604800, '1W'],
    ['toString', 3600, 'TOSTRING'],
  ])('%s lasts %i s and reads %s', (interval, seconds, label) => {
    expect(intervalSeconds(interval)).toBe(seconds);
    expect(intervalLabel(interval)).toBe(label);
  });
});
