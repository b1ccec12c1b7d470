import { describe, expect, it } from 'vitest';
import { beijingClock, coinFigures, compactAmount } from './coinFigures';
import type { FundsRecord } from './fundsRecord';

const NOW = Date.UTC(2026, 2, 5, 16, 0); // 00:00 on 6 March in Beijing
const MIN = 60_000;

describe('figure texts', () => {
  it.each([
    [123_456_789, '1.23 亿'],
    [45_678, '4.57 万'],
    [-250_000_000, '-2.50 亿'],
    [9_999.456, '9,999.46'],
    [Number.NaN, '—'],
    [undefined, '—'],
  ])('compact %s reads %s', (value, text) => {
    expect(compactAmount(value)).toBe(text);
  });

  it.each([
    [Date.UTC(2026, 2, 5, 16, 0), '00:00'],
    [Date.UTC(2026, 2, 5, 23, 59, 59), '07:59'],
    [Date.UTC(2026, 2, 5, 3, 7), '11:07'],
  ])('%i is %s in Beijing', (ms, clock) => {
    expect(beijingClock(ms)).toBe(clock);
  });
});

function funds(derivatives: FundsRecord['derivatives'], symbol = 'BTCUSDT'): FundsRecord {
  return { symbol, derivatives };
}

type Row = [string, { value: string; time: string | null }];

function read(record: FundsRecord | null, quote: Parameters<typeof coinFigures>[1] = null): Row[] {
  return coinFigures('BTCUSDT', quote, record, NOW).map((figure) => [
    figure.id,
    { value: figure.value, time: figure.detail?.time ?? null },
  ]);
}

describe('coin figures', () => {
  const fresh = NOW - 5 * MIN;
  it('are all delayed before any data', () => {
    expect(read(null)).toEqual([
      ['volume', { value: '—', time: null }],
      ['oi', { value: '—', time: null }],
      ['funding', { value: '—', time: null }],
    ]);
  });

  it.each<[string, Parameters<typeof coinFigures>[1], { value: string; time: string | null }]>([
    [
      'a fresh ticker',
      { symbol: 'BTCUSDT', quoteVolume: 1_234_567_890, data_at: new Date(fresh).toISOString() },
      { value: '12.35 亿 USDT', time: '23:55' },
    ],
    [
      'a ticker six minutes old',
      { symbol: 'BTCUSDT', quoteVolume: 45_678, data_at: new Date(NOW - 6 * MIN).toISOString() },
      { value: '4.57 万 USDT', time: null },
    ],
    [
      'a ticker without a time',
      { symbol: 'BTCUSDT', quoteVolume: 45_678 },
      { value: '4.57 万 USDT', time: null },
    ],
    [
      'a stale ticker',
      { symbol: 'BTCUSDT', quoteVolume: 10, status: 'stale', data_at: new Date(fresh).toISOString() },
      { value: '10 USDT', time: null },
    ],
    [
      'the quote of another coin',
      { symbol: 'ETHUSDT', quoteVolume: 10, data_at: new Date(fresh).toISOString() },
      { value: '—', time: null },
    ],
  ])('turnover from %s', (_case, quote, expected) => {
    expect(read(null, quote)[0]).toEqual(['volume', expected]);
  });

  it.each<[string, FundsRecord, Row[]]>([
    [
      'fresh components',
      funds({
        oi: { value_usdt: 8_765_432_100, ts_ms: fresh },
        funding: { rate: 0.000125, current: true, ts_ms: fresh },
      }),
      [
        ['oi', { value: '87.65 亿 USDT', time: '23:55' }],
        ['funding', { value: '0.0125%', time: '23:55' }],
      ],
    ],
    [
      'a running funding rate 31 minutes old and open interest in its own currency',
      funds({
        oi: { value_usdt: 5_000, currency: 'USDC', ts_ms: NOW - 44 * MIN },
        funding: { rate: -0.0003, current: true, ts_ms: NOW - 31 * MIN },
      }),
      [
        ['oi', { value: '5,000 USDC', time: '23:16' }],
        ['funding', { value: '-0.0300%', time: null }],
      ],
    ],
    [
      'a settled funding rate 31 minutes old and open interest 46 minutes old',
      funds({
        oi: { value_usdt: 5_000, ts_ms: NOW - 46 * MIN },
        funding: { rate: 0.0001, current: false, ts_ms: NOW - 31 * MIN },
      }),
      [
        ['oi', { value: '5,000 USDT', time: null }],
        ['funding', { value: '0.0100%', time: '23:29' }],
      ],
    ],
    [
      'components marked stale, timed in the future or without a time',
      funds({
        oi: { value_usdt: 5_000, ts_ms: fresh, stale: true },
        funding: { rate: 0.0001, current: false, ts_ms: NOW + MIN },
      }),
      [
        ['oi', { value: '5,000 USDT', time: null }],
        ['funding', { value: '0.0100%', time: null }],
      ],
    ],
    [
      'the record of another coin',
      funds({ oi: { value_usdt: 5_000, ts_ms: fresh }, funding: { rate: 0.0001, ts_ms: fresh } }, 'ETHUSDT'),
      [
        ['oi', { value: '—', time: null }],
        ['funding', { value: '—', time: null }],
      ],
    ],
  ])('funds figures from %s', (_case, record, expected) => {
    expect(read(record).slice(1)).toEqual(expected);
  });
});
