// The user's indicator parameters: defaults, the stored record under "qv-ind-params" (synchronised
// with the account as a user setting) and the rules for values typed into the parameter sheet.
import { readText, writeText } from '../../core/cache/localStore';

export interface IndicatorParams {
  MA: number[];
  EMA: number[];
  BOLL: number[];
  RSI: number[];
  MACD: number[];
  KDJ: number[];
  WR: number[];
  CCI: number[];
  ATR: number[];
  MFI: number[];
  ROC: number[];
}

export type ParamKey = keyof IndicatorParams;

export const INDICATOR_PARAMS_KEY = 'qv-ind-params';

// Key, defaults and the labels of the sheet's fields (interface texts, shown through translate).
export const PARAM_FIELDS: readonly {
  key: ParamKey;
  defaults: readonly number[];
  labels: readonly string[];
}[] = [
  { key: 'MA', defaults: [5, 10, 20], labels: ['周期1', '周期2', '周期3'] },
  { key: 'EMA', defaults: [7, 25, 99], labels: ['周期1', '周期2', '周期3'] },
  { key: 'BOLL', defaults: [20, 2], labels: ['周期', '倍数'] },
  { key: 'RSI', defaults: [6, 12, 24], labels: ['周期1', '周期2', '周期3'] },
  { key: 'MACD', defaults: [12, 26, 9], labels: ['快线', '慢线', '信号'] },
  { key: 'KDJ', defaults: [9, 3, 3], labels: ['周期N', 'K平滑', 'D平滑'] },
  { key: 'WR', defaults: [14], labels: ['周期'] },
  { key: 'CCI', defaults: [14], labels: ['周期'] },
  { key: 'ATR', defaults: [14], labels: ['周期'] },
  { key: 'MFI', defaults: [14], labels: ['周期'] },
  { key: 'ROC', defaults: [12], labels: ['周期'] },
];

export const PARAM_KEYS: readonly ParamKey[] = PARAM_FIELDS.map((field) => field.key);

const MIN_PERIOD = 1;
const MAX_PERIOD = 500;
const MIN_BOLL_WIDTH = 0.5;
const MAX_BOLL_WIDTH = 5;

function buildParams(pick: (key: ParamKey, defaults: readonly number[]) => number[]): IndicatorParams {
  const entries = PARAM_FIELDS.map(({ key, defaults }) => [key, pick(key, defaults)] as const);
  return Object.fromEntries(entries) as unknown as IndicatorParams;
}

export function defaultIndicatorParams(): IndicatorParams {
  return buildParams((_key, defaults) => [...defaults]);
}

export function copyIndicatorParams(params: IndicatorParams): IndicatorParams {
  return buildParams((key) => [...params[key]]);
}

function positiveNumber(value: unknown): number | null {
  if (typeof value !== 'number' && typeof value !== 'string') return null;
  if (typeof value === 'string' && value.trim() === '') return null;
  const number = Number(value);
  return Number.isFinite(number) && number > 0 ? number : null;
}

// A stored or synchronised value, cleaned per indicator: an array is kept only when it has the
// default's length and every element is a finite number > 0; anything else gives that default.
export function cleanIndicatorParams(value: unknown): IndicatorParams {
  const record = value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {};
  return buildParams((key, defaults) => {
    const stored = (record as Record<string, unknown>)[key];
    if (!Array.isArray(stored) || stored.length !== defaults.length) return [...defaults];
    const numbers = (stored as unknown[]).map(positiveNumber);
    return numbers.every((number) => number !== null) ? (numbers as number[]) : [...defaults];
  });
}

export function parseIndicatorParams(text: string | null): IndicatorParams {
  if (text === null) return defaultIndicatorParams();
  try {
    return cleanIndicatorParams(JSON.parse(text) as unknown);
  } catch {
    return defaultIndicatorParams();
  }
}

export function loadIndicatorParams(): IndicatorParams {
  return parseIndicatorParams(readText(INDICATOR_PARAMS_KEY));
}

// Whether the record was stored; pushing it to the account's settings is the caller's next step.
export function saveIndicatorParams(params: IndicatorParams): boolean {
  return writeText(INDICATOR_PARAMS_KEY, JSON.stringify(params));
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

// One field of the sheet as "完成" takes it: not a finite number > 0 gives the default; the BOLL
// multiplier is clamped to 0.5..5; every other value is a whole number in 1..500.
export function settleParamValue(key: ParamKey, index: number, typed: unknown, fallback: number): number {
  const number = positiveNumber(typed) ?? fallback;
  if (key === 'BOLL' && index === 1) return clamp(number, MIN_BOLL_WIDTH, MAX_BOLL_WIDTH);
  return clamp(Math.round(number), MIN_PERIOD, MAX_PERIOD);
}

// The whole sheet as "完成" takes it, field by field.
export function settleEditedParams(typed: Partial<Record<ParamKey, readonly unknown[]>>): IndicatorParams {
  return buildParams((key, defaults) =>
    defaults.map((fallback, index) => settleParamValue(key, index, typed[key]?.[index], fallback)),
  );
}
