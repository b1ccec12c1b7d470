import { describe, expect, it } from 'vitest';
import { countdownText } from './countdown';

const at = (iso: string) => Date.parse(iso);

describe('bar countdown', () => {
  it.each([
    ['2026-03-04T10:14:30Z', '15m', '00:30'],
    ['2026-03-04T10:00:00Z', '15m', '15:00'],
    ['2026-03-04T10:59:59Z', '1h', '00:01'],
    ['2026-03-04T10:00:00Z', '4h', '2:00:00'],
    ['2026-03-04T23:00:00Z', '1d', '1:00:00'],
    // Weekly bars close at Monday 00:00 UTC (2026-03-09 is a Monday).
    ['2026-03-08T23:59:59Z', '1w', '00:01'],
    ['2026-03-08T22:58:00Z', '1w', '1:02:00'],
    ['2026-03-09T00:00:00Z', '1w', '168:00:00'],
  ])('at %s the %s bar has %s left', (iso, interval, text) => {
    expect(countdownText(at(iso), interval)).toBe(text);
  });
});
