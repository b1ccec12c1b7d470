import { describe, expect, it } from 'vitest';
import { analysisTimeText, freshnessLine, preferredSide, reportContextLine } from './panelTexts';
import { pickerFocusAfter, pickerPlacement } from './pickerPlacement';
import { RecentResultCache, type RecentResult } from './recentResults';
import { initialSchool, offeredSchools } from './schoolChoice';

const NOW = Date.parse('2026-12-17T08:00:00Z');
const entry = (analyzedAt: unknown): RecentResult => ({
  analysis: { bias: '看多' },
  packet: {},
  school: 'ICT/SMC',
  analyzed_at: analyzedAt,
  history_id: 1,
  msgs: [],
});

describe('recent results', () => {
  it('keeps the 20 newest per owner, a rewrite counting as newest', () => {
    const cache = new RecentResultCache();
    const at = new Date(NOW).toISOString();
    for (let i = 0; i < 21; i += 1) {
      cache.write('a', `B${i}`, entry(at));
      if (i === 10) cache.write('a', 'B0', entry(at));
    }
    expect(cache.size('a')).toBe(20);
    expect(cache.usable('a', 'B0', NOW)).not.toBeNull();
    expect(cache.usable('a', 'B1', NOW)).toBeNull();
    expect(cache.usable('b', 'B0', NOW)).toBeNull();
  });

  it.each([
    ['now', 0, true],
    ['exactly 4 hours old', 4 * 3_600_000, true],
    ['4 hours and 1 minute old', 4 * 3_600_000 + 60_000, false],
    ['from the future', -1_000, false],
  ])('a result %s is usable: %s', (_name, age, usable) => {
    const cache = new RecentResultCache();
    cache.write('a', 'B', entry(new Date(NOW - age).toISOString()));
    expect(cache.usable('a', 'B', NOW) !== null).toBe(usable);
  });

  it('an entry without an analysis time is not usable', () => {
    const cache = new RecentResultCache();
    cache.write('a', 'B', entry(undefined));
    expect(cache.usable('a', 'B', NOW)).toBeNull();
  });
});

describe('panel texts', () => {
  it('writes the analysis time in local time without leading zeros on month and day', () => {
    const local = new Date(2025, 2, 7, 9, 5).getTime();
    expect(analysisTimeText(new Date(local).toISOString())).toBe('2025/3/7 09:05');
    expect(analysisTimeText('not a time')).toBe('—');
  });

  it.each([
    [
      { cached: false, analyzedAt: 0, source: '' as const },
      { reference_price: 96500.5 },
      '分析时间',
      ' · 参考价 ',
      '96,500.5',
    ],
    [{ cached: true, analyzedAt: 0, source: 'local' as const }, {}, '上次分析', '', ''],
  ])('freshness line %#', (origin, packet, label, priceLabel, price) => {
    const line = freshnessLine(origin, packet, 'BTCUSDT');
    expect([line.label, line.priceLabel, line.price]).toEqual([label, priceLabel, price]);
  });

  it.each([
    [{ current_plan: { preferred_side: 'short' } }, 'short'],
    [{ plans: [{ side: 'long', direction: '做多' }] }, 'long'],
    [{ plans: [{ side: 'long', direction: 'NO_TRADE' }] }, 'short'],
    [{ plans: [{ side: 'long', direction: 'NO_TRADE', source_structure_id: 's1' }] }, 'long'],
    [{ plans: [{ side: 'short', direction: '做空' }] }, 'short'],
    [{}, 'short'],
  ])('preferred side of %j is %s', (analysis, side) => {
    expect(preferredSide(analysis)).toBe(side);
  });

  it.each([
    [{ symbol: 'BTCUSDT', school: '缠论', timeframe: '1h' }, 12, '1h', 'BTC · 缠论 · 报告 1H #12'],
    [
      { symbol: 'ETHUSDT', school: 'ICT/SMC', timeframe: '15m' },
      null,
      '4h',
      'ETH · ICT/SMC · 报告 15m · 图表 4H',
    ],
  ])('context line %#', (identity, id, chart, line) => {
    expect(reportContextLine(identity, id, chart)).toBe(line);
  });
});

describe('school choice', () => {
  it.each([
    ['缠论', '道氏', '缠论'],
    ['nonsense', '道氏', '道氏'],
    [undefined, 'nonsense', 'ICT/SMC'],
    [undefined, null, 'ICT/SMC'],
  ])('restored %s, stored %s → %s', (restored, stored, school) => {
    expect(initialSchool(restored, stored)).toBe(school);
  });

  it('offers the service list in its order, known schools once; nothing when it names none', () => {
    expect(
      offeredSchools([
        { name: '道氏', available: true },
        { name: 'Astrology', available: true },
        { name: 'ICT/SMC', available: false },
        { name: '道氏', available: false },
      ]),
    ).toEqual([
      { name: '道氏', available: true },
      { name: 'ICT/SMC', available: false },
    ]);
    expect(offeredSchools([])).toBeNull();
  });
});

describe('school list placement and keys', () => {
  it.each([
    // button, window, placement
    [
      { left: 100, bottom: 200, width: 120 },
      [1000, 800],
      { left: 100, top: 200, width: 120, maxHeight: 320 },
    ],
    [
      { left: 100, bottom: 600, width: 120 },
      [1000, 800],
      { left: 100, top: 600, width: 120, maxHeight: 190 },
    ],
    [{ left: 100, bottom: 760, width: 120 }, [1000, 800], { left: 100, top: 712, width: 120, maxHeight: 80 }],
    [
      { left: 950, bottom: 200, width: 120 },
      [1000, 800],
      { left: 872, top: 200, width: 120, maxHeight: 320 },
    ],
  ])('%j in %j', (button, size, placement) => {
    expect(pickerPlacement(button, size[0] ?? 0, size[1] ?? 0)).toEqual(placement);
  });

  const enabled = [true, false, true, true];
  it.each([
    ['ArrowDown', 0, 2],
    ['ArrowDown', 3, 0],
    ['ArrowUp', 0, 3],
    ['ArrowUp', 2, 0],
    ['Home', 3, 0],
    ['End', 0, 3],
    ['a', 0, null],
  ])('%s from %i → %s', (key, index, next) => {
    expect(pickerFocusAfter(key, index, enabled)).toBe(next);
  });
});
