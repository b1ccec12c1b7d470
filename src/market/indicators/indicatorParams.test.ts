import { beforeEach, describe, expect, it } from 'vitest';
import {
  defaultIndicatorParams,
  INDICATOR_PARAMS_KEY,
  loadIndicatorParams,
  saveIndicatorParams,
  settleEditedParams,
} from './indicatorParams';

beforeEach(() => localStorage.clear());

describe('loading "qv-ind-params"', () => {
  it.each<[string, string | null, Partial<Record<string, number[]>>]>([
    ['nothing stored', null, {}],
    ['text that is not JSON', '{"MA": [1,', {}],
    ['a JSON array', '[1, 2, 3]', {}],
    ['zero, negative and non-numeric periods', '{"MA": [0, -3, "x"]}', {}],
    ['an array of the wrong length', '{"MA": [5, 10], "RSI": [7, 14, 21, 28]}', {}],
    [
      'numeric texts and fractions',
      '{"MA": ["7", 8.5, 30], "BOLL": [21, 2.5]}',
      { MA: [7, 8.5, 30], BOLL: [21, 2.5] },
    ],
    ['one bad indicator among good ones', '{"EMA": [1, 2, null], "WR": [20]}', { WR: [20] }],
    ['infinite and empty values', '{"CCI": [1e999], "ROC": [""], "ATR": [true]}', {}],
  ])('%s', (_name, stored, changed) => {
    if (stored !== null) localStorage.setItem(INDICATOR_PARAMS_KEY, stored);
    expect(loadIndicatorParams()).toEqual({ ...defaultIndicatorParams(), ...changed });
  });

  it('reads back what was saved', () => {
    const params = { ...defaultIndicatorParams(), KDJ: [14, 4, 5] };
    expect(saveIndicatorParams(params)).toBe(true);
    expect(loadIndicatorParams()).toEqual(params);
  });
});

describe('settling the parameter sheet', () => {
  it.each<[string, Partial<Record<string, unknown[]>>, Partial<Record<string, number[]>>]>([
    ['a BOLL multiplier of 9 becomes 5', { BOLL: [20, 9] }, { BOLL: [20, 5] }],
    ['a BOLL multiplier of 0.1 becomes 0.5 and keeps fractions', { BOLL: [20, 0.1] }, { BOLL: [20, 0.5] }],
    ['a BOLL multiplier of 2.25 stays', { BOLL: [20.4, 2.25] }, { BOLL: [20, 2.25] }],
    ['an MA period of 2.6 becomes 3', { MA: [2.6, 10, 20] }, { MA: [3, 10, 20] }],
    ['periods are clamped to 1..500', { MA: [0.3, 800, 20] }, { MA: [1, 500, 20] }],
    ['empty, zero, negative and non-numeric fields fall back', { RSI: ['', 0, -5], WR: ['abc'] }, {}],
    ['typed numeric text is taken', { MACD: ['10', '20', ' 7 '] }, { MACD: [10, 20, 7] }],
  ])('%s', (_name, typed, changed) => {
    expect(settleEditedParams(typed)).toEqual({ ...defaultIndicatorParams(), ...changed });
  });
});
