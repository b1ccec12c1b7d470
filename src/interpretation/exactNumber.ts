// Prices are shown rounded but copied exactly as the service wrote them. The conversion is done on
// the text: a number is never parsed and printed again, so nothing is lost to floating point.
import { asList, asRecord, isPresent } from './planRules';

export const NO_NUMBER = '—';

const NUMBER_TEXT = /^([+-]?)(\d+)(?:\.(\d+))?(?:[eE]([+-]?\d+))?$/;
const LIMIT = 4096;

function plainDecimal(sign: string, whole: string, fraction: string, exponent: number): string {
  const digits = whole + fraction;
  const point = whole.length + exponent;
  let text: string;
  if (point <= 0) text = `0.${'0'.repeat(-point)}${digits}`;
  else if (point >= digits.length) text = digits + '0'.repeat(point - digits.length);
  else text = `${digits.slice(0, point)}.${digits.slice(point)}`;
  const [integer = '0', decimals] = text.split('.');
  const trimmedInteger = integer.replace(/^0+(?=\d)/, '');
  const trimmedDecimals = decimals?.replace(/0+$/, '') ?? '';
  return (sign === '-' ? '-' : '') + trimmedInteger + (trimmedDecimals ? `.${trimmedDecimals}` : '');
}

function numberText(value: unknown): string {
  if (typeof value === 'number' && !Number.isFinite(value)) return NO_NUMBER;
  if (typeof value !== 'number' && typeof value !== 'string') return NO_NUMBER;
  const text = String(value).trim();
  if (text.length > LIMIT) return NO_NUMBER;
  const parts = NUMBER_TEXT.exec(text);
  if (!parts) return NO_NUMBER;
  const [, sign = '', whole = '', fraction = '', exponentText] = parts;
  if (exponentText === undefined) return text;
  const exponent = Number(exponentText);
  if (!Number.isInteger(exponent) || Math.abs(exponent) > LIMIT) return NO_NUMBER;
  return plainDecimal(sign, whole, fraction, exponent);
}

// The exact plain-decimal text of a number or numeric text ("1.5e-7" → "0.00000015"), a list joined
// by " – ", or "—" for anything else.
export function exactNumberText(value: unknown): string {
  if (Array.isArray(value)) return value.map(numberText).join(' – ');
  return numberText(value);
}

// A target's zone when it has one with two different ends, else its price.
export function targetZone(target: unknown): [string, string] | null {
  const record = asRecord(target);
  if (!record || !isPresent(record.zone_low) || !isPresent(record.zone_high)) return null;
  const low = exactNumberText(record.zone_low);
  const high = exactNumberText(record.zone_high);
  return low === high ? null : [low, high];
}

export function targetCopyText(target: unknown): string {
  const zone = targetZone(target);
  return zone ? zone.join(' – ') : exactNumberText(asRecord(target)?.price);
}

// What an entry row copies: the zone when there is one, else the entry.
export function entryCopyText(plan: unknown): string {
  const record = asRecord(plan);
  const zone = asList(record?.entry_zone);
  return zone.length > 0 ? exactNumberText(zone) : exactNumberText(record?.entry);
}
