// The indicators computed afresh at each bar from the newest rows: they hold no state, so a changed
// newest bar only needs its own index recomputed. `t` is the bar's index; every function returns null
// during its warm-up.

// One field of every row, in row order.
export type Column = Float64Array;

export function windowMean(values: Column, t: number, period: number): number | null {
  if (t < period - 1) return null;
  let sum = 0;
  for (let i = t - period + 1; i <= t; i += 1) sum += values[i] as number;
  return sum / period;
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

// 0 at the window's high, 100 at its low, 50 in a flat window.
export function williams(high: Column, low: Column, close: Column, t: number, period: number): number | null {
  if (t < period - 1) return null;
  const top = highest(high, t, period);
  const bottom = lowest(low, t, period);
  if (top === bottom) return 50;
  return ((top - (close[t] as number)) / (top - bottom)) * 100;
}

export function commodityChannel(typical: Column, t: number, period: number): number | null {
  const mean = windowMean(typical, t, period);
  if (mean === null) return null;
  let deviation = 0;
  for (let i = t - period + 1; i <= t; i += 1) deviation += Math.abs((typical[i] as number) - mean);
  deviation /= period;
  if (deviation === 0) return 0;
  return ((typical[t] as number) - mean) / (0.015 * deviation);
}

// Money flow over the newest n rows, each against the row before it; flows totalling below 1 give 0.
export function moneyFlow(typical: Column, volume: Column, t: number, period: number): number | null {
  if (t < period) return null;
  let positive = 0;
  let negative = 0;
  for (let i = t - period + 1; i <= t; i += 1) {
    const price = typical[i] as number;
    const before = typical[i - 1] as number;
    if (price > before) positive += price * (volume[i] as number);
    else if (price < before) negative += price * (volume[i] as number);
  }
  const total = positive + negative;
  return total < 1 ? 0 : (100 * positive) / total;
}

export function rateOfChange(close: Column, t: number, period: number): number | null {
  if (t < period) return null;
  const past = close[t - period] as number;
  if (past === 0) return 0;
  return 100 * ((close[t] as number) / past - 1);
}
