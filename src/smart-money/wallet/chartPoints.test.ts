import { describe, expect, it } from 'vitest';
import { chartDateLabel, curvePoints, dailyPoints, formatSignedUsd, formatUsdShort } from './chartPoints';

const at = (text: string) => Date.parse(text);
const sec = (text: string) => at(text) / 1000;

describe('dailyPoints', () => {
  const daily = [
    { day: '2024-05-02', pnl: -50, cumulative: 50 },
    { day: '2024-05-01', pnl: 100, cumulative: 100 },
    { day: '2024-05-02', pnl: -40, cumulative: 60 }, // the last row of a day wins
    { day: '5/3', pnl: 1, cumulative: 61 },
    { day: '2024-05-04', pnl: 'x', cumulative: Infinity },
  ];
  it.each([
    [
      'cumulative',
      { daily, summary: { episodes: 3 } },
      [
        { time: '2024-05-01', value: 100 },
        { time: '2024-05-02', value: 60 },
      ],
    ],
    [
      'daily',
      { daily, summary: { episodes: 3 } },
      [
        { time: '2024-05-01', value: 100 },
        { time: '2024-05-02', value: -40 },
      ],
    ],
    ['cumulative', { daily, summary: { episodes: 0 } }, []],
    ['cumulative', { daily, summary: null }, []],
    ['daily', { daily: 'rows', summary: { episodes: 2 } }, []],
  ] as const)('%s of %j', (mode, series, expected) => {
    expect(dailyPoints(series, mode)).toEqual(expected);
  });
});

describe('curvePoints', () => {
  it('one point: 0 at the window start, 0 at the midnight between, the value and the value at the end', () => {
    const points = curvePoints(
      [[at('2024-05-02T12:00:00Z'), 250]],
      '2024-05-01T00:00:00Z',
      '2024-05-02T18:00:00Z',
    );
    expect(points).toEqual([
      { time: sec('2024-05-01T00:00:00Z'), value: 0 },
      { time: sec('2024-05-02T00:00:00Z'), value: 0 },
      { time: sec('2024-05-02T12:00:00Z'), value: 250 },
      { time: sec('2024-05-02T18:00:00Z'), value: 250 },
    ]);
  });

  it('drops pairs outside the window and unreadable ones, keeps the last pair of a second', () => {
    const rows = [
      [at('2024-04-30T23:59:59Z'), 5], // before the start
      [at('2024-05-01T06:00:00.100Z'), 10],
      [at('2024-05-01T06:00:00.900Z'), 20], // same second: wins
      [at('2024-05-01T03:00:00Z'), 7], // out of order
      [0, 1],
      [at('2024-05-01T08:00:00Z'), null],
      'row',
      [at('2024-05-01T20:00:01Z'), 99], // after the end
    ];
    expect(curvePoints(rows, '2024-05-01T00:00:00Z', '2024-05-01T20:00:00Z')).toEqual([
      { time: sec('2024-05-01T00:00:00Z'), value: 0 },
      { time: sec('2024-05-01T03:00:00Z'), value: 7 },
      { time: sec('2024-05-01T06:00:00Z'), value: 20 },
      { time: sec('2024-05-01T20:00:00Z'), value: 20 },
    ]);
  });

  it('without a known start begins one second before the first point; without an end stops at the last', () => {
    const first = at('2024-05-01T06:00:00Z');
    expect(curvePoints([[first, 3]], undefined, 'soon')).toEqual([
      { time: first / 1000 - 1, value: 0 },
      { time: first / 1000, value: 3 },
    ]);
  });

  it('adds no zero when the start is not earlier than the first point', () => {
    const first = at('2024-05-01T00:00:00Z');
    expect(curvePoints([[first, 3]], '2024-05-01T00:00:00Z', '2024-05-01T00:00:00Z')).toEqual([
      { time: first / 1000, value: 3 },
    ]);
    expect(curvePoints([], '2024-05-01T00:00:00Z', '2024-05-03T00:00:00Z')).toEqual([]);
  });
});

describe('texts', () => {
  it.each([
    [1.2e8, '$1.2亿'],
    [-12_345, '−$1.2万'],
    [10_000, '$1万'],
    [950.554, '$950.55'],
    [1234.5, '$1,234.5'],
    [0, '$0'],
  ])('formatUsdShort(%d)', (value, expected) => {
    expect(formatUsdShort(value)).toBe(expected);
  });

  it('signed amounts and date labels', () => {
    expect([formatSignedUsd(1234.567), formatSignedUsd(-20), formatSignedUsd(0)]).toEqual([
      '+$1,234.57',
      '−$20',
      '$0',
    ]);
    expect(chartDateLabel('2024-05-09')).toBe('5/9');
    expect(chartDateLabel({ year: 2024, month: 12, day: 1 })).toBe('12/1');
    expect(chartDateLabel(sec('2024-05-09T23:00:00Z'))).toBe('5/9');
  });
});
