// The incremental indicator calculator. It walks the candle rows once, keeping the running values of
// the stateful indicators in `state`; `beforeLast` holds that state as it was before the newest row,
// so a changed newest bar (a live candle) is recomputed by restoring it and stepping once more.
//
// Each output line is computed by its own kernel over a range of indices. A full pass runs every
// kernel over all rows in one tight loop; a new or changed newest bar runs them over that one index.
// Both run the same arithmetic in the same order, so the results are identical.
import { copyCandle, type Candle } from '../candles/candle';
import type { IndicatorCache, Series } from './indicatorCache';
import type { MainOverlay, SubPane } from './indicatorChoice';
import { settleEditedParams, type IndicatorParams } from './indicatorParams';
import {
  copyState,
  newRunningValue,
  restoreState,
  stepEma,
  stepRsi,
  stepWilder,
  type IndicatorState,
  type RunningKdj,
  type RunningObv,
  type RunningRsi,
  type RunningValue,
} from './runningValues';
import {
  commodityChannel,
  highest,
  lowest,
  moneyFlow,
  rateOfChange,
  williams,
  windowDeviation,
  windowMean,
} from './windowValues';

export const REBUILD_MESSAGE = 'Indicator history must be rebuilt';

const KDJ_START = 50;

// Computes the outputs of one line (or a group of lines sharing state) at every index in [from, to).
type Kernel = (from: number, to: number) => void;

// The row fields the formulas read, in typed arrays that grow by doubling: they hold plain numbers
// outside the garbage-collected heap.
class Columns {
  close = new Float64Array(0);
  high = new Float64Array(0);
  low = new Float64Array(0);
  volume = new Float64Array(0);
  typical = new Float64Array(0);

  // Makes room for index t.
  reserve(t: number): void {
    if (t < this.close.length) return;
    const size = Math.max(64, t + 1, this.close.length * 2);
    const grow = (column: Float64Array) => {
      const grown = new Float64Array(size);
      grown.set(column);
      return grown;
    };
    this.close = grow(this.close);
    this.high = grow(this.high);
    this.low = grow(this.low);
    this.volume = grow(this.volume);
    this.typical = grow(this.typical);
  }
}

type ColumnName = 'close' | 'high' | 'low' | 'volume' | 'typical';

const line = (): Series => [];
const lines = (count: number): Series[] => Array.from({ length: count }, line);

function meanKernel(columns: Columns, name: ColumnName, period: number, out: Series): Kernel {
  return (from, to) => {
    const values = columns[name];
    for (let t = from; t < to; t += 1) out[t] = windowMean(values, t, period);
  };
}

function emaKernel(columns: Columns, period: number, running: RunningValue, out: Series): Kernel {
  return (from, to) => {
    const close = columns.close;
    for (let t = from; t < to; t += 1) out[t] = stepEma(running, close[t] as number, period);
  };
}

function bollKernel(
  columns: Columns,
  period: number,
  width: number,
  out: NonNullable<IndicatorCache['b']>,
): Kernel {
  const { mid, upper, lower } = out;
  return (from, to) => {
    const close = columns.close;
    for (let t = from; t < to; t += 1) {
      const mean = windowMean(close, t, period);
      if (mean === null) {
        mid[t] = upper[t] = lower[t] = null;
        continue;
      }
      const spread = width * windowDeviation(close, t, period, mean);
      mid[t] = mean;
      upper[t] = mean + spread;
      lower[t] = mean - spread;
    }
  };
}

function rsiKernel(columns: Columns, period: number, running: RunningRsi, out: Series): Kernel {
  return (from, to) => {
    const close = columns.close;
    for (let t = from; t < to; t += 1) {
      out[t] = t === 0 ? null : stepRsi(running, (close[t] as number) - (close[t - 1] as number), period);
    }
  };
}

function macdKernel(
  columns: Columns,
  [fastPeriod, slowPeriod, signalPeriod]: number[],
  fast: RunningValue,
  slow: RunningValue,
  signal: RunningValue,
  out: NonNullable<IndicatorCache['m']>,
): Kernel {
  const { dif: difs, dea: deas, hist } = out;
  return (from, to) => {
    const close = columns.close;
    for (let t = from; t < to; t += 1) {
      const price = close[t] as number;
      const fastValue = stepEma(fast, price, fastPeriod as number);
      const slowValue = stepEma(slow, price, slowPeriod as number);
      const dif = fastValue !== null && slowValue !== null ? fastValue - slowValue : null;
      const dea = stepEma(signal, dif, signalPeriod as number);
      difs[t] = dif;
      deas[t] = dea;
      hist[t] = dif !== null && dea !== null ? 2 * (dif - dea) : null;
    }
  };
}

function kdjKernel(
  columns: Columns,
  [period, kSmooth, dSmooth]: number[],
  running: RunningKdj,
  out: NonNullable<IndicatorCache['kj']>,
): Kernel {
  const n = period as number;
  const m1 = kSmooth as number;
  const m2 = dSmooth as number;
  const { k, d, j } = out;
  return (from, to) => {
    const { high, low, close } = columns;
    for (let t = from; t < to; t += 1) {
      if (t < n - 1) {
        k[t] = d[t] = j[t] = null;
        continue;
      }
      const top = highest(high, t, n);
      const bottom = lowest(low, t, n);
      const rsv = top === bottom ? 50 : (((close[t] as number) - bottom) / (top - bottom)) * 100;
      running.k = (rsv + (m1 - 1) * running.k) / m1;
      running.d = (running.k + (m2 - 1) * running.d) / m2;
      k[t] = running.k;
      d[t] = running.d;
      j[t] = 3 * running.k - 2 * running.d;
    }
  };
}

function atrKernel(columns: Columns, period: number, running: RunningValue, out: Series): Kernel {
  return (from, to) => {
    const { high, low, close } = columns;
    for (let t = from; t < to; t += 1) {
      if (t === 0) {
        out[t] = null;
        continue;
      }
      const previous = close[t - 1] as number;
      const h = high[t] as number;
      const l = low[t] as number;
      out[t] = stepWilder(running, Math.max(h - l, Math.abs(h - previous), Math.abs(l - previous)), period);
    }
  };
}

function obvKernel(columns: Columns, running: RunningObv, out: Series): Kernel {
  return (from, to) => {
    const { close, volume } = columns;
    for (let t = from; t < to; t += 1) {
      const v = volume[t] as number;
      if (t === 0) running.value = v;
      else if ((close[t] as number) > (close[t - 1] as number)) running.value += v;
      else if ((close[t] as number) < (close[t - 1] as number)) running.value -= v;
      out[t] = running.value;
    }
  };
}

export class IndicatorEngine {
  readonly rows: Candle[] = [];
  cache: IndicatorCache = {};
  // The kernels hold these entries: they are restored in place, never replaced.
  private running: IndicatorState = {};
  private saved: IndicatorState = {};

  // Periods as whole numbers in 1..500 (and the BOLL width in 0.5..5): a stored record may hold
  // values the parameter sheet would never save.
  private readonly params: IndicatorParams;
  private readonly main: MainOverlay | null;
  private readonly sub: readonly SubPane[];
  private columns = new Columns();
  private kernels: Kernel[] = [];

  constructor(params: IndicatorParams, main: MainOverlay | null, sub: readonly SubPane[]) {
    this.params = settleEditedParams(params);
    this.main = main;
    this.sub = [...sub];
    this.clear();
  }

  get state(): IndicatorState {
    return this.running;
  }

  // The running values as they were just before the newest row was added.
  get beforeLast(): IndicatorState {
    return this.saved;
  }

  reset(rows: readonly Candle[]): IndicatorCache {
    this.clear();
    const count = rows.length;
    this.columns.reserve(count - 1);
    for (let t = 0; t < count; t += 1) this.put(rows[t] as Candle, t);
    if (count === 0) return this.cache;
    for (const kernel of this.kernels) kernel(0, count - 1);
    restoreState(this.saved, this.running);
    for (const kernel of this.kernels) kernel(count - 1, count);
    return this.cache;
  }

  append(row: Candle): void {
    restoreState(this.saved, this.running);
    const t = this.rows.length;
    this.put(row, t);
    for (const kernel of this.kernels) kernel(t, t + 1);
  }

  // Recomputes the newest bar with new values: the same result as if it had been appended so.
  replace(row: Candle): void {
    const t = this.rows.length - 1;
    if (t < 0) throw new Error(REBUILD_MESSAGE);
    restoreState(this.running, this.saved);
    this.put(row, t);
    for (const kernel of this.kernels) kernel(t, t + 1);
  }

  // Brings the engine up to a list that extends its own rows (same first bar, same bar at its last
  // index); anything else must be rebuilt with `reset`.
  update(rows: readonly Candle[]): IndicatorCache {
    const held = this.rows.length;
    const first = this.rows[0];
    const last = this.rows[held - 1];
    if (
      !first ||
      !last ||
      rows.length < held ||
      rows[0]?.time !== first.time ||
      rows[held - 1]?.time !== last.time
    ) {
      throw new Error(REBUILD_MESSAGE);
    }
    this.replace(rows[held - 1] as Candle);
    for (let index = held; index < rows.length; index += 1) this.append(rows[index] as Candle);
    return this.cache;
  }

  private put(row: Candle, t: number): void {
    const { columns } = this;
    columns.reserve(t);
    this.rows[t] = copyCandle(row);
    columns.close[t] = row.close;
    columns.high[t] = row.high;
    columns.low[t] = row.low;
    columns.volume[t] = row.volume;
    columns.typical[t] = (row.high + row.low + row.close) / 3;
  }

  // Fresh rows, outputs, running values and kernels for the chosen overlay and panes.
  private clear(): void {
    const { main, sub, params } = this;
    const columns = new Columns();
    const has = (name: SubPane) => sub.includes(name);
    const state: IndicatorState = {};
    const cache: IndicatorCache = {};
    const kernels: Kernel[] = [];
    const first = (values: number[]) => values[0] as number;

    if (main === 'MA') {
      const out = (cache.ma = lines(params.MA.length));
      params.MA.forEach((period, index) =>
        kernels.push(meanKernel(columns, 'close', period, out[index] as Series)),
      );
    }
    if (main === 'EMA') {
      const out = (cache.em = lines(params.EMA.length));
      const running = (state.ema = params.EMA.map(newRunningValue));
      params.EMA.forEach((period, index) =>
        kernels.push(emaKernel(columns, period, running[index] as RunningValue, out[index] as Series)),
      );
    }
    if (main === 'BOLL') {
      cache.b = { mid: line(), upper: line(), lower: line() };
      kernels.push(bollKernel(columns, first(params.BOLL), params.BOLL[1] as number, cache.b));
    }
    if (has('VOL')) {
      const out = (cache.vma = lines(2));
      kernels.push(meanKernel(columns, 'volume', params.MA[0] as number, out[0] as Series));
      kernels.push(meanKernel(columns, 'volume', params.MA[1] as number, out[1] as Series));
    }
    if (has('RSI')) {
      const out = (cache.rs = lines(params.RSI.length));
      const running = (state.rsi = params.RSI.map(() => ({
        gain: newRunningValue(),
        loss: newRunningValue(),
      })));
      params.RSI.forEach((period, index) =>
        kernels.push(rsiKernel(columns, period, running[index] as RunningRsi, out[index] as Series)),
      );
    }
    if (has('MACD')) {
      cache.m = { dif: line(), dea: line(), hist: line() };
      const fast = (state.fast = newRunningValue());
      const slow = (state.slow = newRunningValue());
      const signal = (state.signal = newRunningValue());
      kernels.push(macdKernel(columns, params.MACD, fast, slow, signal, cache.m));
    }
    if (has('KDJ')) {
      cache.kj = { k: line(), d: line(), j: line() };
      const running = (state.kdj = { k: KDJ_START, d: KDJ_START });
      kernels.push(kdjKernel(columns, params.KDJ, running, cache.kj));
    }
    if (has('WR')) {
      const out = (cache.w = line());
      const period = first(params.WR);
      kernels.push((from, to) => {
        const { high, low, close } = columns;
        for (let t = from; t < to; t += 1) out[t] = williams(high, low, close, t, period);
      });
    }
    if (has('CCI')) {
      const out = (cache.cc = line());
      const period = first(params.CCI);
      kernels.push((from, to) => {
        const typical = columns.typical;
        for (let t = from; t < to; t += 1) out[t] = commodityChannel(typical, t, period);
      });
    }
    if (has('ATR')) {
      const out = (cache.atr = line());
      kernels.push(atrKernel(columns, first(params.ATR), (state.atr = newRunningValue()), out));
    }
    if (has('OBV')) {
      const out = (cache.obv = line());
      kernels.push(obvKernel(columns, (state.obv = { value: 0 }), out));
    }
    if (has('MFI')) {
      const out = (cache.mfi = line());
      const period = first(params.MFI);
      kernels.push((from, to) => {
        const { typical, volume } = columns;
        for (let t = from; t < to; t += 1) out[t] = moneyFlow(typical, volume, t, period);
      });
    }
    if (has('ROC')) {
      const out = (cache.roc = line());
      const period = first(params.ROC);
      kernels.push((from, to) => {
        const close = columns.close;
        for (let t = from; t < to; t += 1) out[t] = rateOfChange(close, t, period);
      });
    }
    this.rows.length = 0;
    this.columns = columns;
    this.running = state;
    this.saved = copyState(state);
    this.cache = cache;
    this.kernels = kernels;
  }
}
