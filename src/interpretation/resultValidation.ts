// Whether an analyze or ask result can be shown: the same check for a streamed result and for one
// recovered from a receipt.
import type { AnalyzeResult, AskResult, InterpretationKind } from './interpretationTypes';
import { isValidSymbol } from './board';
import { resultInvalid } from './interpretationErrors';

export const MAX_ANSWER_LENGTH = 1_000_000;

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function isPositiveSafeInteger(value: unknown): value is number {
  return Number.isSafeInteger(value) && (value as number) > 0;
}

function isAnalyzeResult(value: unknown): value is AnalyzeResult {
  if (!isObject(value) || !isObject(value.analysis) || !isObject(value.packet)) return false;
  const { packet } = value;
  const price = packet.reference_price;
  return (
    isPositiveSafeInteger(value.history_id) &&
    isValidSymbol(packet.symbol) &&
    typeof price === 'number' &&
    Number.isFinite(price) &&
    price > 0 &&
    typeof value.analyzed_at === 'string' &&
    !Number.isNaN(Date.parse(value.analyzed_at))
  );
}

function isAskResult(value: unknown): value is AskResult {
  if (!isObject(value)) return false;
  const { answer } = value;
  return typeof answer === 'string' && answer.length <= MAX_ANSWER_LENGTH && answer.trim() !== '';
}

export function validateAnalyzeResult(value: unknown): AnalyzeResult {
  if (!isAnalyzeResult(value)) throw resultInvalid();
  return value;
}

export function validateAskResult(value: unknown): AskResult {
  if (!isAskResult(value)) throw resultInvalid();
  return value;
}

export function validateResult(kind: InterpretationKind, value: unknown): AnalyzeResult | AskResult {
  return kind === 'analyze' ? validateAnalyzeResult(value) : validateAskResult(value);
}
