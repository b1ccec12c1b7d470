// The engine against an independent library (technicalindicators) on long random and market-like
// lists. Where that library defines an indicator differently the case says how the outputs relate;
// KDJ, which it does not have, is checked against hand-computed values in indicatorEngine.test.ts.
import { describe, expect, it } from 'vitest';
import {
  ATR,
  AverageGain,
  AverageLoss,
  BollingerBands,
  CCI,
  EMA,
  MACD,
  MFI,
  OBV,
  ROC,
  SMA,
  WilliamsR,
} from 'technicalindicators';
import type { Candle } from '../candles/candle';
import type { Series } from './indicatorCache';
import { SUB_PANES } from './indicatorChoice';
import { IndicatorEngine } from './indicatorEngine';
import { defaultIndicatorParams, type IndicatorParams } from './indicatorParams';
import { marketCandles, randomCandles } from './testCandles.testutil';

const LISTS: [string, Candle[]][] = [
  ['random bars', randomCandles(3000, 7)],
  ['market-like bars', marketCandles(3000, 11)],
];

// Non-default periods too, so no period is hidden behind a default.
const PARAM_SETS: [string, IndicatorParams][] = [
  ['defaults', defaultIndicatorParams()],
  [
    'other periods',
    {
      MA: [3, 7, 30],
      EMA: [4, 9, 50],
      BOLL: [10, 2.5],
      RSI: [2, 9, 30],
      MACD: [5, 13, 4],
      KDJ: [5, 2, 4],
      WR: [6],
      CCI: [20],
      ATR: [7],
      MFI: [10],
      ROC: [1],
    },
  ],
];

function columns(rows: Candle[]) {
  return {
    values: rows.map((row) => row.close),
    close: rows.map((row) => row.close),
    high: rows.map((row) => row.high),
    low: rows.map((row) => row.low),
    open: rows.map((row) => row.open),
    volume: rows.map((row) => row.volume),
  };
}

// Ours has no value (NaN) for exactly the first `warmUp` bars and then equals the peer's list (which has no
// entries for the warm-up), within rounding (or within `rounded` where the library rounds its output).
function expectSeries(ours: Series | undefined, warmUp: number, peer: number[], rounded = 0): void {
  expect(ours).toBeDefined();
  const series = ours as Series;
  expect(series.slice(0, warmUp).every(Number.isNaN)).toBe(true);
  const defined = series.slice(warmUp);
  expect(defined).toHaveLength(peer.length);
  // One assertion for the whole list: the first bar that differs, if any.
  const differs = defined.findIndex((value, index) => {
    const expected = peer[index] as number;
    return !(Math.abs(value - expected) <= Math.max(rounded, 1e-9 * Math.max(1, Math.abs(expected))));
  });
  expect(
    differs < 0 ? 'all equal' : { bar: warmUp + differs, ours: defined[differs], peer: peer[differs] },
  ).toEqual('all equal');
}

describe.each(LISTS)('indicators on %s', (_name, rows) => {
  const input = columns(rows);

  describe.each(PARAM_SETS)('with %s', (_label, params) => {
    const full = (main: 'MA' | 'EMA' | 'BOLL') =>
      new IndicatorEngine(params, main, [...SUB_PANES]).reset(rows);
    const ma = full('MA');
    const ema = full('EMA').em;
    const boll = full('BOLL').b;

    it('MA, EMA and the volume averages match simple and exponential averages', () => {
      params.MA.forEach((period, line) =>
        expectSeries(ma.ma?.[line], period - 1, SMA.calculate({ period, values: input.values })),
      );
      params.EMA.forEach((period, line) =>
        expectSeries(ema?.[line], period - 1, EMA.calculate({ period, values: input.values })),
      );
      [0, 1].forEach((line) => {
        const period = params.MA[line] as number;
        expectSeries(ma.vma?.[line], period - 1, SMA.calculate({ period, values: input.volume }));
      });
    });

    it('BOLL matches Bollinger bands with the population deviation', () => {
      const [period, stdDev] = params.BOLL as [number, number];
      const peer = BollingerBands.calculate({ period, stdDev, values: input.values });
      expectSeries(
        boll?.mid,
        period - 1,
        peer.map((band) => band.middle),
      );
      expectSeries(
        boll?.upper,
        period - 1,
        peer.map((band) => band.upper),
      );
      expectSeries(
        boll?.lower,
        period - 1,
        peer.map((band) => band.lower),
      );
    });

    it("RSI matches the RSI of the library's Wilder gain and loss averages", () => {
      // The library rounds its own RSI to 2 decimals; its unrounded averages give the exact value.
      params.RSI.forEach((period, line) => {
        const gains = AverageGain.calculate({ period, values: input.values });
        const losses = AverageLoss.calculate({ period, values: input.values });
        const peer = gains.map((gain, index) => {
          const loss = losses[index] as number;
          return loss === 0 ? 100 : 100 - 100 / (1 + gain / loss);
        });
        expectSeries(ma.rs?.[line], period, peer);
      });
    });

    it('MACD dif and dea match; the histogram is twice the difference', () => {
      const [fastPeriod, slowPeriod, signalPeriod] = params.MACD as [number, number, number];
      const peer = MACD.calculate({
        values: input.values,
        fastPeriod,
        slowPeriod,
        signalPeriod,
        SimpleMAOscillator: false,
        SimpleMASignal: false,
      });
      const defined = peer.filter((point) => point.signal !== undefined);
      expectSeries(
        ma.m?.dif,
        slowPeriod - 1,
        peer.map((point) => point.MACD as number),
      );
      const deaWarmUp = slowPeriod + signalPeriod - 2;
      expectSeries(
        ma.m?.dea,
        deaWarmUp,
        defined.map((point) => point.signal as number),
      );
      expectSeries(
        ma.m?.hist,
        deaWarmUp,
        defined.map((point) => 2 * (point.histogram as number)),
      );
    });

    it('WR is the negated Williams %R (0 at the high, 100 at the low)', () => {
      const period = params.WR[0] as number;
      const peer = WilliamsR.calculate({ ...input, period });
      // Flat windows are 50 here and undefined there; the market-like list has none at these periods.
      expectSeries(
        ma.w,
        period - 1,
        peer.map((value) => (Number.isNaN(value) ? 50 : -value)),
      );
    });

    it('CCI, ATR and ROC match', () => {
      const cci = params.CCI[0] as number;
      expectSeries(ma.cc, cci - 1, CCI.calculate({ ...input, period: cci }));
      const atr = params.ATR[0] as number;
      expectSeries(ma.atr, atr, ATR.calculate({ ...input, period: atr }));
      const roc = params.ROC[0] as number;
      expectSeries(ma.roc, roc, ROC.calculate({ period: roc, values: input.values }));
    });

    it('OBV starts at the first volume where the library starts at 0', () => {
      const peer = OBV.calculate(input);
      const first = rows[0]?.volume as number;
      expect(ma.obv?.[0]).toBe(first);
      expectSeries(
        ma.obv?.slice(1),
        0,
        peer.map((value) => value + first),
      );
    });
  });
});

describe('MFI against the library', () => {
  // The library counts an unchanged typical price as negative flow, this engine not at all; random
  // bars never repeat a typical price, so there both must agree.
  it.each([6, 14, 30])('matches on random bars with period %i', (period) => {
    const rows = randomCandles(3000, 19);
    const cache = new IndicatorEngine({ ...defaultIndicatorParams(), MFI: [period] }, null, ['MFI']).reset(
      rows,
    );
    const peer = MFI.calculate({ ...columns(rows), period });
    // The library also skips the first change (bar 1 against bar 0), so its first value belongs to
    // bar period + 1; from there both windows hold the same changes.
    expect(cache.mfi?.[period - 1]).toBeNaN();
    expect(cache.mfi?.[period]).not.toBeNaN();
    // The library rounds MFI to 2 decimals.
    expectSeries(cache.mfi?.slice(period + 1), 0, peer, 0.005 + 1e-9);
  });
});
