// The indicators computed afresh at each bar from the newest rows: they hold no state, so a changed
// newest bar only needs its own index recomputed. `t` is the bar's index; every function returns NaN
// during its warm-up.

// One field of every row, in row order.
export type Column = Float64Array;

export function windowMean(values: Column, t: number, period: number): number {
  if (t < period - 1) return Number.NaN;
  let sum = 0;
  for (let i = t - period + 1; i <= t; i += 1) sum += values[i] as number;
  return sum / period;
}

const meanSums = new Float64Array(4);
const upSums = new Float64Array(4);
const downSums = new Float64Array(4);

// The sums of the four windows of `period` values ending at t … t + 3, side by side (each in the
// order of a one-window sum), into `into`.
function windowSums(values: Column, t: number, period: number, into: Column): Column {
  let a = 0;
  let b = 0;
  let c = 0;
  let d = 0;
  for (let i = t - period + 1; i <= t; i += 1) {
    a += values[i] as number;
    b += values[i + 1] as number;
    c += values[i + 2] as number;
    d += values[i + 3] as number;
  }
  into[0] = a;
  into[1] = b;
  into[2] = c;
  into[3] = d;
  return into;
}

// `windowMean` at every index in [from, to), into `out` at the same index. Four neighbouring windows
// are summed side by side, each in the same order as `windowMean` (so with the same result), which
// lets the processor overlap their additions.
export function windowMeans(values: Column, from: number, to: number, period: number, out: Column): void {
  let t = from;
  for (; t < to && t < period - 1; t += 1) out[t] = Number.NaN;
  for (; t + 3 < to; t += 4) {
    const sums = windowSums(values, t, period, meanSums);
    out[t] = (sums[0] as number) / period;
    out[t + 1] = (sums[1] as number) / period;
    out[t + 2] = (sums[2] as number) / period;
    out[t + 3] = (sums[3] as number) / period;
  }
  for (; t < to; t += 1) out[t] = windowMean(values, t, period);
}

const spread = new Float64Array(4);

// For the four windows ending at t … t + 3: the sum of each value's distance from its window's mean
// in `means`, squared or absolute, side by side and each in the order of the one-window functions.
// Answers a shared array, read before the next call.
function spreadSums(values: Column, t: number, period: number, means: Column, squared: boolean): Column {
  const ma = means[t] as number;
  const mb = means[t + 1] as number;
  const mc = means[t + 2] as number;
  const md = means[t + 3] as number;
  let a = 0;
  let b = 0;
  let c = 0;
  let d = 0;
  for (let i = t - period + 1; i <= t; i += 1) {
    const awayA = (values[i] as number) - ma;
    const awayB = (values[i + 1] as number) - mb;
    const awayC = (values[i + 2] as number) - mc;
    const awayD = (values[i + 3] as number) - md;
    if (squared) {
      a += awayA * awayA;
      b += awayB * awayB;
      c += awayC * awayC;
      d += awayD * awayD;
    } else {
      a += Math.abs(awayA);
      b += Math.abs(awayB);
      c += Math.abs(awayC);
      d += Math.abs(awayD);
    }
  }
  spread[0] = a;
  spread[1] = b;
  spread[2] = c;
  spread[3] = d;
  return spread;
}

// `windowDeviation` at every index in [from, to) where `means` has a value, into `out` at the same
// index; four windows side by side as in `windowMeans`.
export function windowDeviations(
  values: Column,
  from: number,
  to: number,
  period: number,
  means: Column,
  out: Column,
): void {
  let t = from;
  for (; t < to && t < period - 1; t += 1) out[t] = Number.NaN;
  for (; t + 3 < to; t += 4) {
    const sums = spreadSums(values, t, period, means, true);
    out[t] = Math.sqrt((sums[0] as number) / period);
    out[t + 1] = Math.sqrt((sums[1] as number) / period);
    out[t + 2] = Math.sqrt((sums[2] as number) / period);
    out[t + 3] = Math.sqrt((sums[3] as number) / period);
  }
  for (; t < to; t += 1) out[t] = windowDeviation(values, t, period, means[t] as number);
}

// Population deviation of the window around its mean.
export function windowDeviation(values: Column, t: number, period: number, mean: number): number {
  let sum = 0;
  for (let i = t - period + 1; i <= t; i += 1) {
    const away = (values[i] as number) - mean;
    sum += away * away;
  }
  return Math.sqrt(sum / period);
}

export function highest(values: Column, t: number, period: number): number {
  let result = -Infinity;
  for (let i = t - period + 1; i <= t; i += 1) {
    const value = values[i] as number;
    if (value > result) result = value;
  }
  return result;
}

export function lowest(values: Column, t: number, period: number): number {
  let result = Infinity;
  for (let i = t - period + 1; i <= t; i += 1) {
    const value = values[i] as number;
    if (value < result) result = value;
  }
  return result;
}

// The highest (or lowest) of the window of `period` values ending at each index in [from, to), at
// index t − from of the result; a window cut short by the list's start covers what there is. For a
// long range: the candidates are kept in a queue instead of scanning every window, with the same
// values as `highest` and `lowest` (an extreme involves no rounding; among equal values the earliest
// is kept, as a scan does).
export function windowExtremes(
  values: Column,
  from: number,
  to: number,
  period: number,
  top: boolean,
): Column {
  const result = new Float64Array(Math.max(0, to - from));
  const start = Math.max(0, from - period + 1);
  const queue = new Int32Array(Math.max(0, to - start));
  let head = 0;
  let tail = 0;
  for (let i = start; i < to; i += 1) {
    const value = values[i] as number;
    if (top) while (tail > head && (values[queue[tail - 1] as number] as number) < value) tail -= 1;
    else while (tail > head && (values[queue[tail - 1] as number] as number) > value) tail -= 1;
    queue[tail] = i;
    tail += 1;
    if ((queue[head] as number) <= i - period) head += 1;
    if (i >= from) result[i - from] = values[queue[head] as number] as number;
  }
  return result;
}

// Where the close stands in the window's range: 0 at the window's high, 100 at its low, 50 in a flat
// window.
export function williamsOf(top: number, bottom: number, close: number): number {
  if (top === bottom) return 50;
  return ((top - close) / (top - bottom)) * 100;
}

export function williams(high: Column, low: Column, close: Column, t: number, period: number): number {
  if (t < period - 1) return Number.NaN;
  return williamsOf(highest(high, t, period), lowest(low, t, period), close[t] as number);
}

function channelOf(price: number, mean: number, deviationSum: number, period: number): number {
  const deviation = deviationSum / period;
  if (deviation === 0) return 0;
  return (price - mean) / (0.015 * deviation);
}

export function commodityChannel(typical: Column, t: number, period: number): number {
  const mean = windowMean(typical, t, period);
  if (Number.isNaN(mean)) return Number.NaN;
  let deviation = 0;
  for (let i = t - period + 1; i <= t; i += 1) deviation += Math.abs((typical[i] as number) - mean);
  return channelOf(typical[t] as number, mean, deviation, period);
}

// `commodityChannel` at every index in [from, to), into `out` at the same index (which first holds
// the means); four windows side by side as in `windowMeans`.
export function commodityChannels(
  typical: Column,
  from: number,
  to: number,
  period: number,
  out: Column,
): void {
  windowMeans(typical, from, to, period, out);
  let t = Math.max(from, period - 1);
  for (; t + 3 < to; t += 4) {
    const sums = spreadSums(typical, t, period, out, false);
    out[t] = channelOf(typical[t] as number, out[t] as number, sums[0] as number, period);
    out[t + 1] = channelOf(typical[t + 1] as number, out[t + 1] as number, sums[1] as number, period);
    out[t + 2] = channelOf(typical[t + 2] as number, out[t + 2] as number, sums[2] as number, period);
    out[t + 3] = channelOf(typical[t + 3] as number, out[t + 3] as number, sums[3] as number, period);
  }
  for (; t < to; t += 1) out[t] = commodityChannel(typical, t, period);
}

// Money flow over the newest n rows, from each row's flow on the side its typical price moved to
// against the row before (an unchanged price counts on neither side); flows totalling below 1 give 0.
export function moneyFlow(upFlow: Column, downFlow: Column, t: number, period: number): number {
  if (t < period) return Number.NaN;
  let positive = 0;
  let negative = 0;
  for (let i = t - period + 1; i <= t; i += 1) {
    positive += upFlow[i] as number;
    negative += downFlow[i] as number;
  }
  return flowIndex(positive, negative);
}

function flowIndex(positive: number, negative: number): number {
  const total = positive + negative;
  return total < 1 ? 0 : (100 * positive) / total;
}

// `moneyFlow` at every index in [from, to), into `out` at the same index; four windows side by side
// as in `windowMeans`.
export function moneyFlows(
  upFlow: Column,
  downFlow: Column,
  from: number,
  to: number,
  period: number,
  out: Column,
): void {
  let t = from;
  for (; t < to && t < period; t += 1) out[t] = Number.NaN;
  for (; t + 3 < to; t += 4) {
    const up = windowSums(upFlow, t, period, upSums);
    const down = windowSums(downFlow, t, period, downSums);
    out[t] = flowIndex(up[0] as number, down[0] as number);
    out[t + 1] = flowIndex(up[1] as number, down[1] as number);
    out[t + 2] = flowIndex(up[2] as number, down[2] as number);
    out[t + 3] = flowIndex(up[3] as number, down[3] as number);
  }
  for (; t < to; t += 1) out[t] = moneyFlow(upFlow, downFlow, t, period);
}

export function rateOfChange(close: Column, t: number, period: number): number {
  if (t < period) return Number.NaN;
  const past = close[t - period] as number;
  if (past === 0) return 0;
  return 100 * ((close[t] as number) / past - 1);
}
