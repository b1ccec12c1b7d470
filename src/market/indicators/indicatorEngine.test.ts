import { describe, expect, it } from 'vitest';
import type { Candle } from '../candles/candle';
import { SUB_PANES, type MainOverlay } from './indicatorChoice';
import { IndicatorEngine, REBUILD_MESSAGE } from './indicatorEngine';
import { defaultIndicatorParams, type IndicatorParams } from './indicatorParams';
import { lineValues, values } from './lineValues.testutil';
import { marketCandles, randomCandles, seededRandom, itemAt } from './testCandles.testutil';

const bar = (index: number, high: number, low: number, close: number, volume = 1): Candle => ({
  time: 1_700_000_000 + index * 60,
  open: close,
  high,
  low,
  close,
  volume,
});

const withParams = (changes: Partial<IndicatorParams>): IndicatorParams => ({
  ...defaultIndicatorParams(),
  ...changes,
});

const closeOf = (value: number | undefined, expected: number) => {
  expect(value).toBeCloseTo(expected, 10);
};

describe('KDJ (hand-computed)', () => {
  // Unlike the usual stochastic oscillator, K and D here are recursive averages that start at 50.
  const rows = [
    bar(0, 10, 8, 9),
    bar(1, 11, 9, 10),
    bar(2, 12, 9, 11),
    bar(3, 12, 10, 10),
    bar(4, 10, 10, 10),
  ];
  const cache = new IndicatorEngine(withParams({ KDJ: [3, 3, 3] }), null, ['KDJ']).reset(rows);

  it('has no value before the window fills', () => {
    expect([cache.kj?.k[1], cache.kj?.d[1], cache.kj?.j[1]]).toEqual([NaN, NaN, NaN]);
  });

  it.each([
    // RSV 75, then 33.3 twice (the last window 12..9 still holds bar 2's high).
    [2, 175 / 3, 475 / 9, 625 / 9],
    [3, 50, 1400 / 27, 1250 / 27],
    [4, 400 / 9, 4000 / 81, 2800 / 81],
  ])('bar %i has K %f, D %f, J %f', (t, k, d, j) => {
    closeOf(cache.kj?.k[t], k);
    closeOf(cache.kj?.d[t], d);
    closeOf(cache.kj?.j[t], j);
  });
});

describe('edge cases', () => {
  it('RSI 24 over 25 bars has only its last value, from the plain averages of the first 24 changes', () => {
    const rows = randomCandles(25, 3);
    const cache = new IndicatorEngine(withParams({ RSI: [6, 12, 24] }), null, ['RSI']).reset(rows);
    const line = cache.rs?.[2] ?? new Float64Array(0);
    expect(line.slice(0, 24).every(Number.isNaN)).toBe(true);
    let gains = 0;
    let losses = 0;
    for (let t = 1; t <= 24; t += 1) {
      const change = (rows[t] as Candle).close - (rows[t - 1] as Candle).close;
      if (change > 0) gains += change;
      else losses -= change;
    }
    closeOf(line[24], 100 - 100 / (1 + gains / 24 / (losses / 24)));
  });

  it('a flat window gives KDJ RSV 50 and WR 50', () => {
    const rows = Array.from({ length: 9 }, (_, index) => bar(index, 7, 7, 7));
    const cache = new IndicatorEngine(withParams({ KDJ: [9, 3, 3], WR: [9] }), null, ['KDJ', 'WR']).reset(
      rows,
    );
    expect(cache.w?.[8]).toBe(50);
    expect(cache.kj?.k[8]).toBe(50);
    expect(cache.kj?.j[8]).toBe(50);
  });

  it('WR is 0 at the high and 100 at the low', () => {
    const rows = [bar(0, 10, 5, 7), bar(1, 12, 6, 12), bar(2, 11, 4, 4)];
    const cache = new IndicatorEngine(withParams({ WR: [2] }), null, ['WR']).reset(rows);
    expect(values(cache.w)).toEqual([NaN, 0, 100]);
  });

  it('a constant typical price gives CCI 0', () => {
    const rows = Array.from({ length: 14 }, (_, index) => bar(index, 12 + index, 6 - index, 9));
    const cache = new IndicatorEngine(withParams({ CCI: [14] }), null, ['CCI']).reset(rows);
    expect(cache.cc?.[13]).toBe(0);
  });

  it('a zero close 12 bars back gives ROC 0; otherwise ROC is the change in percent', () => {
    const closes = [0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20, 10];
    const rows = closes.map((close, index) => bar(index, close, close, close));
    const cache = new IndicatorEngine(withParams({ ROC: [12] }), null, ['ROC']).reset(rows);
    expect(values(cache.roc?.slice(11))).toEqual([NaN, 0, 100]);
  });

  it.each([
    ['flows totalling 0.5 give 0', [1, 2, 1], [0, 0.2, 0.1], 0],
    // An unchanged typical price counts on neither side: 3×1 up, 2×1 down, one unchanged bar.
    ['unchanged typical prices count on neither side', [1, 3, 3, 2], [1, 1, 50, 1], 60],
  ])('MFI: %s', (_name, prices, volumes, expected) => {
    const rows = prices.map((price, index) => bar(index, price, price, price, volumes[index]));
    const period = prices.length - 1;
    const cache = new IndicatorEngine(withParams({ MFI: [period] }), null, ['MFI']).reset(rows);
    expect(cache.mfi?.[period - 1]).toBeNaN();
    closeOf(cache.mfi?.[period], expected);
  });

  it('OBV starts at the first volume and follows the close', () => {
    const closes = [10, 11, 11, 9];
    const rows = closes.map((close, index) => bar(index, close, close, close, 100 + index));
    const cache = new IndicatorEngine(defaultIndicatorParams(), null, ['OBV']).reset(rows);
    expect(values(cache.obv)).toEqual([100, 201, 201, 98]);
    expect(
      values(new IndicatorEngine(defaultIndicatorParams(), null, ['OBV']).reset(rows.slice(0, 1)).obv),
    ).toEqual([100]);
  });

  it('ATR and RSI start from the second bar; EMA seeds with the mean of its first inputs', () => {
    const rows = [bar(0, 12, 8, 10), bar(1, 13, 11, 12), bar(2, 12, 7, 8)];
    const params = withParams({ ATR: [2], RSI: [2, 3, 4], EMA: [2, 3, 4] });
    const cache = new IndicatorEngine(params, 'EMA', ['ATR', 'RSI']).reset(rows);
    // True ranges 3 (12 − 13 against the close of 10) and 5 (12 − 7).
    expect(values(cache.atr)).toEqual([NaN, NaN, 4]);
    // Changes +2 and −4: average gain 1, average loss 2.
    closeOf(cache.rs?.[0]?.[2], 100 - 100 / (1 + 0.5));
    expect(values(cache.em?.[0]?.slice(0, 2))).toEqual([NaN, 11]);
    closeOf(cache.em?.[0]?.[2], 8 * (2 / 3) + 11 / 3);
  });

  it('computes only the chosen overlay and panes', () => {
    const cache = new IndicatorEngine(defaultIndicatorParams(), 'BOLL', ['MACD', 'VOL']).reset(
      randomCandles(30, 1),
    );
    expect(Object.keys(cache).sort()).toEqual(['b', 'm', 'vma']);
  });

  it('computes stored periods as whole numbers within 1..500', () => {
    const rows = randomCandles(30, 5);
    const odd = new IndicatorEngine(withParams({ MA: [2.6, 0.2, 900] }), 'MA', []).reset(rows);
    const whole = new IndicatorEngine(withParams({ MA: [3, 1, 500] }), 'MA', []).reset(rows);
    expect(lineValues(odd)).toEqual(lineValues(whole));
  });
});

describe('update', () => {
  const rows = randomCandles(40, 9);
  const engine = () => {
    const built = new IndicatorEngine(defaultIndicatorParams(), 'EMA', ['RSI', 'KDJ']);
    built.reset(rows.slice(0, 30));
    return built;
  };

  it.each([
    ['an empty engine', () => new IndicatorEngine(defaultIndicatorParams(), 'MA', []), rows],
    ['a shorter list', engine, rows.slice(0, 29)],
    ['another first bar', engine, rows.slice(1)],
    [
      'another bar at the last held index',
      engine,
      [...rows.slice(0, 29), { ...itemAt(rows, 35), time: itemAt(rows, 29).time + 1 }],
    ],
  ])('refuses %s', (_name, make, list) => {
    expect(() => make().update(list)).toThrow(REBUILD_MESSAGE);
  });

  it('holds copies of its rows, with the newest as last replaced', () => {
    const input = rows.slice(0, 30).map((row) => ({ ...row }));
    const built = new IndicatorEngine(defaultIndicatorParams(), 'EMA', []);
    built.reset(input);
    expect(built.rows).toEqual(input);
    const changed = { ...itemAt(input, 29), close: 1, high: 2 };
    built.replace(changed);
    built.append(itemAt(rows, 30));
    itemAt(input, 0).close = -1;
    expect(built.rows).toEqual([...rows.slice(0, 29), changed, itemAt(rows, 30)]);
    expect(built.rowCount).toBe(31);
  });

  it('brings the engine to a longer list exactly as a rebuild would', () => {
    const changedLast = {
      ...itemAt(rows, 29),
      close: itemAt(rows, 29).close * 1.5,
      high: itemAt(rows, 29).high * 1.5,
    };
    const list = [...rows.slice(0, 29), changedLast, ...rows.slice(30)];
    const built = engine();
    expect(lineValues(built.update(list))).toEqual(
      lineValues(new IndicatorEngine(defaultIndicatorParams(), 'EMA', ['RSI', 'KDJ']).reset(list)),
    );
    expect(built.rows).toEqual(list);
  });
});

// After every appended or changed newest bar, the engine's outputs equal a fresh computation over the
// same rows: running state restored from `beforeLast`, windows recomputed.
describe.each<[MainOverlay]>([['MA'], ['EMA'], ['BOLL']])('incremental equals full with %s', (main) => {
  it.each([1, 2, 3, 4])('over random sequence %i', (seed) => {
    const random = seededRandom(seed * 101);
    const source = seed % 2 === 0 ? marketCandles(400, seed) : randomCandles(400, seed);
    const params = withParams({ MA: [3, 5, 8], EMA: [2, 5, 9], RSI: [2, 5, 14], KDJ: [4, 2, 3], MFI: [5] });
    const engine = new IndicatorEngine(params, main, [...SUB_PANES]);
    let rows = source.slice(0, 1 + Math.floor(random() * 40));
    engine.reset(rows);
    let next = rows.length;
    for (let step = 0; step < 60 && next < source.length; step += 1) {
      const choice = random();
      if (choice < 0.4) {
        const changed = {
          ...itemAt(source, Math.floor(random() * source.length)),
          time: itemAt(rows, rows.length - 1).time,
        };
        rows = [...rows.slice(0, -1), changed];
        if (random() < 0.5) engine.replace(changed);
        else engine.update(rows);
      } else if (choice < 0.8) {
        rows = [...rows, itemAt(source, next)];
        next += 1;
        engine.append(itemAt(rows, rows.length - 1));
      } else {
        const count = 1 + Math.floor(random() * 5);
        rows = [...rows, ...source.slice(next, next + count)];
        next += count;
        engine.update(rows);
      }
      expect(lineValues(engine.cache)).toEqual(
        lineValues(new IndicatorEngine(params, main, [...SUB_PANES]).reset(rows)),
      );
    }
  });
});
