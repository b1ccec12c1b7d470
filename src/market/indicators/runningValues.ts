// The indicators that carry state from bar to bar. Each step takes the state left by the previous bar
// and moves it on by one bar, so restoring a saved state and stepping again recomputes a bar exactly.

// An exponential or Wilder average: how many inputs it has seen, their sum while it seeds, and its
// value, which holds only once `count` has reached the period. Every field stays a number so that
// the engine updates it in place instead of allocating a new number per bar.
export interface RunningValue {
  count: number;
  sum: number;
  value: number;
}

export interface RunningRsi {
  gain: RunningValue;
  loss: RunningValue;
}

export interface RunningKdj {
  k: number;
  d: number;
}

export interface RunningObv {
  value: number;
}

// Running values by name; only the entries of the chosen indicators exist.
export interface IndicatorState {
  ema?: RunningValue[];
  fast?: RunningValue;
  slow?: RunningValue;
  signal?: RunningValue;
  rsi?: RunningRsi[];
  atr?: RunningValue;
  kdj?: RunningKdj;
  obv?: RunningObv;
}

export function newRunningValue(): RunningValue {
  return { count: 0, sum: 0, value: 0 };
}

const copyValue = (value: RunningValue): RunningValue => ({
  count: value.count,
  sum: value.sum,
  value: value.value,
});

export function copyState(state: IndicatorState): IndicatorState {
  const copy: IndicatorState = {};
  if (state.ema) copy.ema = state.ema.map(copyValue);
  if (state.fast) copy.fast = copyValue(state.fast);
  if (state.slow) copy.slow = copyValue(state.slow);
  if (state.signal) copy.signal = copyValue(state.signal);
  if (state.rsi)
    copy.rsi = state.rsi.map((line) => ({ gain: copyValue(line.gain), loss: copyValue(line.loss) }));
  if (state.atr) copy.atr = copyValue(state.atr);
  if (state.kdj) copy.kdj = { k: state.kdj.k, d: state.kdj.d };
  if (state.obv) copy.obv = { value: state.obv.value };
  return copy;
}

function assignValue(target: RunningValue, source: RunningValue): void {
  target.count = source.count;
  target.sum = source.sum;
  target.value = source.value;
}

// Copies every running value of `source` into the same entries of `target` (both built for the same
// indicators), so that code holding the entries sees the copied values.
export function restoreState(target: IndicatorState, source: IndicatorState): void {
  target.ema?.forEach((value, index) => assignValue(value, source.ema?.[index] as RunningValue));
  if (target.fast && source.fast) assignValue(target.fast, source.fast);
  if (target.slow && source.slow) assignValue(target.slow, source.slow);
  if (target.signal && source.signal) assignValue(target.signal, source.signal);
  target.rsi?.forEach((line, index) => {
    const from = source.rsi?.[index] as RunningRsi;
    assignValue(line.gain, from.gain);
    assignValue(line.loss, from.loss);
  });
  if (target.atr && source.atr) assignValue(target.atr, source.atr);
  if (target.kdj && source.kdj) {
    target.kdj.k = source.kdj.k;
    target.kdj.d = source.kdj.d;
  }
  if (target.obv && source.obv) target.obv.value = source.obv.value;
}

// EMA(n): the first n inputs seed it with their mean; inputs without a value (NaN) are skipped and
// do not count. NaN until seeded.
export function stepEma(state: RunningValue, input: number, period: number): number {
  if (!Number.isNaN(input)) {
    if (state.count < period) {
      state.count += 1;
      state.sum += input;
      if (state.count === period) state.value = state.sum / period;
    } else {
      const weight = 2 / (period + 1);
      state.value = input * weight + state.value * (1 - weight);
    }
  }
  return state.count < period ? Number.NaN : state.value;
}

// Wilder's average of one input per bar from the second bar on: the first n inputs give their mean,
// then value = (value × (n − 1) + input) ÷ n. NaN until seeded.
export function stepWilder(state: RunningValue, input: number, period: number): number {
  if (state.count < period) {
    state.count += 1;
    state.sum += input;
    if (state.count < period) return Number.NaN;
    state.value = state.sum / period;
  } else state.value = (state.value * (period - 1) + input) / period;
  return state.value;
}

// RSI from the change of the close since the previous bar; the gain and loss averages seed together.
export function stepRsi(state: RunningRsi, change: number, period: number): number {
  const gain = stepWilder(state.gain, Math.max(0, change), period);
  const loss = stepWilder(state.loss, Math.max(0, -change), period);
  if (Number.isNaN(gain)) return Number.NaN;
  if (loss === 0) return 100;
  return 100 - 100 / (1 + gain / loss);
}
