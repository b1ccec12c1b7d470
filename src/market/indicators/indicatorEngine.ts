// The incremental indicator calculator. It walks the candle rows once, keeping the running values of
// the stateful indicators in `state`; `beforeLast` holds that state as it was before the newest row,
// so a changed newest bar (a live candle) is recomputed by restoring it and stepping once more.
//
// Each output line is computed by its own kernel over a range of indices. A full pass runs every
// kernel over all rows in one tight loop; a new or changed newest bar runs them over that one index.
// Both run the same arithmetic in the same order, so the results are identical: a full pass may sum
// neighbouring windows side by side or find window extremes with a queue, but each window's sum is
// still taken in row order, and an extreme involves no rounding.
import type { Candle } from '../candles/candle';
import {
  mapLines,
  NO_VALUE,
  type BollLines,
  type IndicatorCache,
  type IndicatorLines,
  type KdjLines,
  type MacdLines,
} from './indicatorCache';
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
  commodityChannels,
  highest,
  lowest,
  moneyFlows,
  rateOfChange,
  williams,
  williamsOf,
  windowDeviations,
  windowExtremes,
  windowMeans,
} from './windowValues';

export const REBUILD_MESSAGE = 'Indicator history must be rebuilt';

const KDJ_START = 50;

// Up to this many indices the window extremes are found by scanning each window.
const SCAN_LIMIT = 8;

// Computes the outputs of one line (or a group of lines sharing state) at every index in [from, to).
type Kernel = (from: number, to: number) => void;

// Which values derived from the rows the chosen indicators read.
interface ColumnNeeds {
  typical: boolean;
  flow: boolean;
}

// The rows' fields (the engine's copy of the rows), the values derived from them and the output
// lines, in typed arrays that grow together by doubling: plain numbers outside the garbage-collected
// heap. A kernel takes its arrays from here at each call, as growing replaces them.
class Columns {
  time = new Float64Array(0);
  open = new Float64Array(0);
  close = new Float64Array(0);
  high = new Float64Array(0);
  low = new Float64Array(0);
  volume = new Float64Array(0);
  typical = new Float64Array(0);
  // Each row's money flow (typical price × volume) on the side its typical price moved to against
  // the row before, 0 on the other side and on both when it did not move.
  upFlow = new Float64Array(0);
  downFlow = new Float64Array(0);
  outputs: Float64Array[] = [];
  capacity = 0;

  constructor(readonly needs: ColumnNeeds) {}

  // A new output line; returns its slot in `outputs`.
  addOutput(): number {
    this.outputs.push(new Float64Array(this.capacity));
    return this.outputs.length - 1;
  }

  // Makes room for index t.
  reserve(t: number): void {
    if (t < this.capacity) return;
    const size = Math.max(64, t + 1, this.capacity * 2);
    const grow = (column: Float64Array) => {
      const grown = new Float64Array(size);
      grown.set(column);
      return grown;
    };
    const { typical, flow } = this.needs;
    this.time = grow(this.time);
    this.open = grow(this.open);
    this.close = grow(this.close);
    this.high = grow(this.high);
    this.low = grow(this.low);
    this.volume = grow(this.volume);
    if (typical) this.typical = grow(this.typical);
    if (flow) {
      this.upFlow = grow(this.upFlow);
      this.downFlow = grow(this.downFlow);
    }
    this.outputs = this.outputs.map(grow);
    this.capacity = size;
  }

  // Takes the fields of the row at index t (the rows before it are in place).
  put(row: Candle, t: number): void {
    this.reserve(t);
    this.time[t] = row.time;
    this.open[t] = row.open;
    this.close[t] = row.close;
    this.high[t] = row.high;
    this.low[t] = row.low;
    this.volume[t] = row.volume;
    const { typical, flow } = this.needs;
    if (!typical) return;
    const price = (row.high + row.low + row.close) / 3;
    this.typical[t] = price;
    if (!flow) return;
    const before = t > 0 ? (this.typical[t - 1] as number) : price;
    this.upFlow[t] = price > before ? price * row.volume : 0;
    this.downFlow[t] = price < before ? price * row.volume : 0;
  }

  // Takes the fields of a whole list of rows from index 0 (as `put` row by row, in one pass with the
  // arrays at hand).
  putAll(rows: readonly Candle[]): void {
    const count = rows.length;
    if (count === 0) return;
    this.reserve(count - 1);
    const { time, open, high, low, close, volume } = this;
    for (let t = 0; t < count; t += 1) {
      const row = rows[t] as Candle;
      time[t] = row.time;
      open[t] = row.open;
      high[t] = row.high;
      low[t] = row.low;
      close[t] = row.close;
      volume[t] = row.volume;
    }
    if (!this.needs.typical) return;
    const typical = this.typical;
    for (let t = 0; t < count; t += 1)
      typical[t] = ((high[t] as number) + (low[t] as number) + (close[t] as number)) / 3;
    if (!this.needs.flow) return;
    const { upFlow, downFlow } = this;
    for (let t = 0; t < count; t += 1) {
      const price = typical[t] as number;
      const before = t > 0 ? (typical[t - 1] as number) : price;
      upFlow[t] = price > before ? price * (volume[t] as number) : 0;
      downFlow[t] = price < before ? price * (volume[t] as number) : 0;
    }
  }

  row(t: number): Candle {
    return {
      time: this.time[t] as number,
      open: this.open[t] as number,
      high: this.high[t] as number,
      low: this.low[t] as number,
      close: this.close[t] as number,
      volume: this.volume[t] as number,
    };
  }
}

type ColumnName = 'close' | 'high' | 'low' | 'volume' | 'typical';

// The slots of the output lines, in the shape of the cache.
type Layout = IndicatorLines<number>;

function meanKernel(columns: Columns, name: ColumnName, period: number, slot: number): Kernel {
  return (from, to) => {
    windowMeans(columns[name], from, to, period, columns.outputs[slot] as Float64Array);
  };
}

function emaKernel(columns: Columns, period: number, running: RunningValue, slot: number): Kernel {
  return (from, to) => {
    const close = columns.close;
    const out = columns.outputs[slot] as Float64Array;
    for (let t = from; t < to; t += 1) out[t] = stepEma(running, close[t] as number, period);
  };
}

// The output lines at `slots`, in that order.
function outputLines<Slots extends number[]>(
  columns: Columns,
  ...slots: Slots
): { [K in keyof Slots]: Float64Array } {
  return slots.map((slot) => columns.outputs[slot] as Float64Array) as { [K in keyof Slots]: Float64Array };
}

function bollKernel(columns: Columns, period: number, width: number, slots: BollLines<number>): Kernel {
  return (from, to) => {
    const close = columns.close;
    const [mid, upper, lower] = outputLines(columns, slots.mid, slots.upper, slots.lower);
    // The deviations wait in `upper` until they widen the band.
    windowMeans(close, from, to, period, mid);
    windowDeviations(close, from, to, period, mid, upper);
    for (let t = from; t < to; t += 1) {
      const mean = mid[t] as number;
      const spread = width * (upper[t] as number);
      upper[t] = mean + spread;
      lower[t] = mean - spread;
    }
  };
}

function rsiKernel(columns: Columns, period: number, running: RunningRsi, slot: number): Kernel {
  return (from, to) => {
    const close = columns.close;
    const out = columns.outputs[slot] as Float64Array;
    for (let t = from; t < to; t += 1) {
      out[t] = t === 0 ? NO_VALUE : stepRsi(running, (close[t] as number) - (close[t - 1] as number), period);
    }
  };
}

function macdKernel(
  columns: Columns,
  [fastPeriod, slowPeriod, signalPeriod]: number[],
  fast: RunningValue,
  slow: RunningValue,
  signal: RunningValue,
  slots: MacdLines<number>,
): Kernel {
  return (from, to) => {
    const close = columns.close;
    const [difs, deas, hist] = outputLines(columns, slots.dif, slots.dea, slots.hist);
    for (let t = from; t < to; t += 1) {
      const price = close[t] as number;
      // NaN until both averages are seeded, and the signal skips it until then.
      const dif = stepEma(fast, price, fastPeriod as number) - stepEma(slow, price, slowPeriod as number);
      const dea = stepEma(signal, dif, signalPeriod as number);
      difs[t] = dif;
      deas[t] = dea;
      hist[t] = 2 * (dif - dea);
    }
  };
}

function kdjKernel(
  columns: Columns,
  [period, kSmooth, dSmooth]: number[],
  running: RunningKdj,
  slots: KdjLines<number>,
): Kernel {
  const n = period as number;
  const m1 = kSmooth as number;
  const m2 = dSmooth as number;
  return (from, to) => {
    const { high, low, close } = columns;
    const [k, d, j] = outputLines(columns, slots.k, slots.d, slots.j);
    const scan = to - from <= SCAN_LIMIT;
    const tops = scan ? null : windowExtremes(high, from, to, n, true);
    const bottoms = scan ? null : windowExtremes(low, from, to, n, false);
    for (let t = from; t < to; t += 1) {
      if (t < n - 1) {
        k[t] = d[t] = j[t] = NO_VALUE;
        continue;
      }
      const top = tops ? (tops[t - from] as number) : highest(high, t, n);
      const bottom = bottoms ? (bottoms[t - from] as number) : lowest(low, t, n);
      const rsv = top === bottom ? 50 : (((close[t] as number) - bottom) / (top - bottom)) * 100;
      running.k = (rsv + (m1 - 1) * running.k) / m1;
      running.d = (running.k + (m2 - 1) * running.d) / m2;
      k[t] = running.k;
      d[t] = running.d;
      j[t] = 3 * running.k - 2 * running.d;
    }
  };
}

function atrKernel(columns: Columns, period: number, running: RunningValue, slot: number): Kernel {
  return (from, to) => {
    const { high, low, close } = columns;
    const out = columns.outputs[slot] as Float64Array;
    for (let t = from; t < to; t += 1) {
      if (t === 0) {
        out[t] = NO_VALUE;
        continue;
      }
      const previous = close[t - 1] as number;
      const h = high[t] as number;
      const l = low[t] as number;
      out[t] = stepWilder(running, Math.max(h - l, Math.abs(h - previous), Math.abs(l - previous)), period);
    }
  };
}

function obvKernel(columns: Columns, running: RunningObv, slot: number): Kernel {
  return (from, to) => {
    const { close, volume } = columns;
    const out = columns.outputs[slot] as Float64Array;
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
  // How many rows the engine holds; `rows` builds their objects only when asked for.
  private count = 0;
  private rowObjects: Candle[] = [];
  // The kernels hold these entries: they are restored in place, never replaced.
  private running: IndicatorState = {};
  private saved: IndicatorState = {};

  // Periods as whole numbers in 1..500 (and the BOLL width in 0.5..5): a stored record may hold
  // values the parameter sheet would never save.
  private readonly params: IndicatorParams;
  private readonly main: MainOverlay | null;
  private readonly sub: readonly SubPane[];
  private columns = new Columns({ typical: false, flow: false });
  private kernels: Kernel[] = [];
  private layout: Layout = {};
  // The views last handed out, and the row count and capacity they were made for.
  private views: IndicatorCache = {};
  private viewCount = -1;
  private viewCapacity = -1;

  constructor(params: IndicatorParams, main: MainOverlay | null, sub: readonly SubPane[]) {
    this.params = settleEditedParams(params);
    this.main = main;
    this.sub = [...sub];
    this.clear();
  }

  // Copies of the rows the engine holds, built from its columns on demand (a full pass needs no row
  // objects, and making them would be most of its cost).
  get rows(): readonly Candle[] {
    const built = this.rowObjects;
    for (let t = built.length; t < this.count; t += 1) built.push(this.columns.row(t));
    return built;
  }

  get rowCount(): number {
    return this.count;
  }

  // The time of the held row at index t (undefined outside them).
  timeAt(t: number): number | undefined {
    return t >= 0 && t < this.count ? this.columns.time[t] : undefined;
  }

  get state(): IndicatorState {
    return this.running;
  }

  // The running values as they were just before the newest row was added.
  get beforeLast(): IndicatorState {
    return this.saved;
  }

  // The outputs: views of the engine's lines, each exactly as long as `rows`. A changed newest bar
  // changes them in place; after appended rows the views are new ones.
  get cache(): IndicatorCache {
    const { columns, count } = this;
    if (count !== this.viewCount || columns.capacity !== this.viewCapacity) {
      this.views = mapLines(this.layout, (slot) =>
        (columns.outputs[slot] as Float64Array).subarray(0, count),
      );
      this.viewCount = count;
      this.viewCapacity = columns.capacity;
    }
    return this.views;
  }

  reset(rows: readonly Candle[]): IndicatorCache {
    this.clear();
    const count = rows.length;
    this.columns.putAll(rows);
    this.count = count;
    if (count === 0) return this.cache;
    for (const kernel of this.kernels) kernel(0, count - 1);
    restoreState(this.saved, this.running);
    for (const kernel of this.kernels) kernel(count - 1, count);
    return this.cache;
  }

  append(row: Candle): void {
    restoreState(this.saved, this.running);
    const t = this.count;
    this.put(row, t);
    for (const kernel of this.kernels) kernel(t, t + 1);
  }

  // Recomputes the newest bar with new values: the same result as if it had been appended so.
  replace(row: Candle): void {
    const t = this.count - 1;
    if (t < 0) throw new Error(REBUILD_MESSAGE);
    restoreState(this.running, this.saved);
    this.put(row, t);
    for (const kernel of this.kernels) kernel(t, t + 1);
  }

  // Brings the engine up to a list that extends its own rows (same first bar, same bar at its last
  // index); anything else must be rebuilt with `reset`.
  update(rows: readonly Candle[]): IndicatorCache {
    const held = this.count;
    if (
      held === 0 ||
      rows.length < held ||
      rows[0]?.time !== this.timeAt(0) ||
      rows[held - 1]?.time !== this.timeAt(held - 1)
    ) {
      throw new Error(REBUILD_MESSAGE);
    }
    this.replace(rows[held - 1] as Candle);
    for (let index = held; index < rows.length; index += 1) this.append(rows[index] as Candle);
    return this.cache;
  }

  private put(row: Candle, t: number): void {
    this.columns.put(row, t);
    // A built object of a replaced row is stale.
    if (this.rowObjects.length > t) this.rowObjects.length = t;
    this.count = t + 1;
  }

  // Fresh rows, outputs, running values and kernels for the chosen overlay and panes.
  private clear(): void {
    const { main, sub, params } = this;
    const has = (name: SubPane) => sub.includes(name);
    const columns = new Columns({
      typical: has('CCI') || has('MFI'),
      flow: has('MFI'),
    });
    const state: IndicatorState = {};
    const layout: Layout = {};
    const kernels: Kernel[] = [];
    const first = (values: number[]) => values[0] as number;
    const slot = () => columns.addOutput();
    const slots = (count: number) => Array.from({ length: count }, slot);

    if (main === 'MA') {
      const out = (layout.ma = slots(params.MA.length));
      params.MA.forEach((period, index) =>
        kernels.push(meanKernel(columns, 'close', period, out[index] as number)),
      );
    }
    if (main === 'EMA') {
      const out = (layout.em = slots(params.EMA.length));
      const running = (state.ema = params.EMA.map(newRunningValue));
      params.EMA.forEach((period, index) =>
        kernels.push(emaKernel(columns, period, running[index] as RunningValue, out[index] as number)),
      );
    }
    if (main === 'BOLL') {
      layout.b = { mid: slot(), upper: slot(), lower: slot() };
      kernels.push(bollKernel(columns, first(params.BOLL), params.BOLL[1] as number, layout.b));
    }
    if (has('VOL')) {
      const out = (layout.vma = slots(2));
      kernels.push(meanKernel(columns, 'volume', params.MA[0] as number, out[0] as number));
      kernels.push(meanKernel(columns, 'volume', params.MA[1] as number, out[1] as number));
    }
    if (has('RSI')) {
      const out = (layout.rs = slots(params.RSI.length));
      const running = (state.rsi = params.RSI.map(() => ({
        gain: newRunningValue(),
        loss: newRunningValue(),
      })));
      params.RSI.forEach((period, index) =>
        kernels.push(rsiKernel(columns, period, running[index] as RunningRsi, out[index] as number)),
      );
    }
    if (has('MACD')) {
      layout.m = { dif: slot(), dea: slot(), hist: slot() };
      const fast = (state.fast = newRunningValue());
      const slow = (state.slow = newRunningValue());
      const signal = (state.signal = newRunningValue());
      kernels.push(macdKernel(columns, params.MACD, fast, slow, signal, layout.m));
    }
    if (has('KDJ')) {
      layout.kj = { k: slot(), d: slot(), j: slot() };
      const running = (state.kdj = { k: KDJ_START, d: KDJ_START });
      kernels.push(kdjKernel(columns, params.KDJ, running, layout.kj));
    }
    if (has('WR')) {
      const out = (layout.w = slot());
      const period = first(params.WR);
      kernels.push((from, to) => {
        const { high, low, close, outputs } = columns;
        const values = outputs[out] as Float64Array;
        if (to - from <= SCAN_LIMIT) {
          for (let t = from; t < to; t += 1) values[t] = williams(high, low, close, t, period);
          return;
        }
        const tops = windowExtremes(high, from, to, period, true);
        const bottoms = windowExtremes(low, from, to, period, false);
        for (let t = from; t < to; t += 1) {
          values[t] =
            t < period - 1
              ? NO_VALUE
              : williamsOf(tops[t - from] as number, bottoms[t - from] as number, close[t] as number);
        }
      });
    }
    if (has('CCI')) {
      const out = (layout.cc = slot());
      const period = first(params.CCI);
      kernels.push((from, to) => {
        commodityChannels(columns.typical, from, to, period, columns.outputs[out] as Float64Array);
      });
    }
    if (has('ATR')) {
      const out = (layout.atr = slot());
      kernels.push(atrKernel(columns, first(params.ATR), (state.atr = newRunningValue()), out));
    }
    if (has('OBV')) {
      const out = (layout.obv = slot());
      kernels.push(obvKernel(columns, (state.obv = { value: 0 }), out));
    }
    if (has('MFI')) {
      const out = (layout.mfi = slot());
      const period = first(params.MFI);
      kernels.push((from, to) => {
        const { upFlow, downFlow, outputs } = columns;
        moneyFlows(upFlow, downFlow, from, to, period, outputs[out] as Float64Array);
      });
    }
    if (has('ROC')) {
      const out = (layout.roc = slot());
      const period = first(params.ROC);
      kernels.push((from, to) => {
        const { close, outputs } = columns;
        const values = outputs[out] as Float64Array;
        for (let t = from; t < to; t += 1) values[t] = rateOfChange(close, t, period);
      });
    }
    this.count = 0;
    this.rowObjects = [];
    this.columns = columns;
    this.running = state;
    this.saved = copyState(state);
    this.layout = layout;
    this.kernels = kernels;
    this.viewCount = -1;
  }
}
