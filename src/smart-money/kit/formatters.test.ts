import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  formatAgo,
  formatFeedUsd,
  formatLocalTime,
  formatUsdCn,
  localZoneLabel,
  windowLabel,
} from './formatters';

const NOW = Date.UTC(2026, 2, 1, 12, 0, 0);
afterEach(() => {
  vi.unstubAllEnvs();
});

describe('smart-money texts', () => {
  it('formats amounts, ages, zones and windows', () => {
    const table: Array<[string, string]> = [
      [formatUsdCn(123_000_000), '1.23 亿 USD'],
      [formatUsdCn(123_456), '12.3 万 USD'],
      [formatUsdCn(9_999), '9,999 USD'],
      [formatUsdCn(-123_456), '−12.3 万 USD'],
      [formatUsdCn(5_000, true), '+5,000 USD'],
      [formatUsdCn(0, true), '0 USD'],
      [formatUsdCn('20000'), '2.0 万 USD'],
      [formatUsdCn(undefined), '—'],
      [formatUsdCn('abc'), '—'],
      [formatFeedUsd(123_000_000), '$1.23亿'],
      [formatFeedUsd(-123_456, true), '−$12.3万'],
      [formatFeedUsd(1234.567), '$1,234.57'],
      [formatFeedUsd(null), '—'],
      [formatAgo(NOW - 59_999, NOW), '刚刚'],
      [formatAgo(NOW - 3 * 60_000 - 59_000, NOW), '3 分钟前'],
      [formatAgo(NOW - 2 * 3_600_000, NOW), '2 小时前'],
      [formatAgo(new Date(NOW - 5 * 86_400_000).toISOString(), NOW), '5 天前'],
      [formatAgo((NOW - 120_000) / 1000, NOW), '2 分钟前'],
      [formatAgo('yesterday', NOW), '—'],
      [localZoneLabel(480), '本地时间 UTC+8'],
      [localZoneLabel(330), '本地时间 UTC+5:30'],
      [localZoneLabel(-210), '本地时间 UTC−3:30'],
      [localZoneLabel(0), '本地时间 UTC+0'],
      [windowLabel(1440), '近24h'],
      [windowLabel(240), '近4h'],
      [windowLabel(60), '近1h'],
    ];
    expect(table.map(([actual]) => actual)).toEqual(table.map(([, expected]) => expected));
  });

  it('writes local times as MM-DD HH:mm in the computer zone', () => {
    vi.stubEnv('TZ', 'Asia/Shanghai');
    expect(formatLocalTime(Date.UTC(2026, 0, 5, 23, 7, 30))).toBe('01-06 07:07');
    expect(formatLocalTime('2026-01-05T23:07:59Z')).toBe('01-06 07:07');
    expect(formatLocalTime('not a time')).toBe('—');
    expect(formatLocalTime(undefined)).toBe('—');
  });
});
