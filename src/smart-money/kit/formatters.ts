// Number and time texts of the smart-money views. Every formatter is built once: lists format
// thousands of amounts per render.
import { formatLocalTime, timeMs } from '../../core/util/localTime';

export { formatLocalTime, timeMs } from '../../core/util/localTime';

const MINUS = '−'; // U+2212, the typographic minus
const HUNDRED_MILLION = 1e8;
const TEN_THOUSAND = 1e4;
const MINUTE_MS = 60_000;
const HOUR_MS = 3_600_000;
const DAY_MS = 86_400_000;

const wholeUsd = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });
const feedUsd = new Intl.NumberFormat('zh-CN', { maximumFractionDigits: 2 });

function amountOf(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return NaN;
}

function signOf(value: number, signed: boolean): string {
  if (value < 0) return MINUS;
  return signed && value > 0 ? '+' : '';
}

// "1.23 亿 USD", "12.3 万 USD", "9,999 USD"; "—" when the amount is missing or not a number.
export function formatUsdCn(value: unknown, signed = false): string {
  const amount = amountOf(value);
  if (!Number.isFinite(amount)) return '—';
  const size = Math.abs(amount);
  let body: string;
  if (size >= HUNDRED_MILLION) body = `${(size / HUNDRED_MILLION).toFixed(2)} 亿`;
  else if (size >= TEN_THOUSAND) body = `${(size / TEN_THOUSAND).toFixed(1)} 万`;
  else body = wholeUsd.format(size);
  return `${signOf(amount, signed)}${body} USD`;
}

// The feed card's short form: "$1.23亿", "$12.3万", "$9,999.5".
export function formatFeedUsd(value: unknown, signed = false): string {
  const amount = amountOf(value);
  if (!Number.isFinite(amount)) return '—';
  const size = Math.abs(amount);
  let body: string;
  if (size >= HUNDRED_MILLION) body = `${(size / HUNDRED_MILLION).toFixed(2)}亿`;
  else if (size >= TEN_THOUSAND) body = `${(size / TEN_THOUSAND).toFixed(1)}万`;
  else body = feedUsd.format(size);
  return `${signOf(amount, signed)}$${body}`;
}

// "刚刚", "3 分钟前", "2 小时前", "5 天前"; "—" when the time cannot be read.
export function formatAgo(value: unknown, now: number): string {
  const at = timeMs(value);
  if (!Number.isFinite(at)) return '—';
  const age = now - at;
  if (age < MINUTE_MS) return '刚刚';
  if (age < HOUR_MS) return `${Math.floor(age / MINUTE_MS)} 分钟前`;
  if (age < DAY_MS) return `${Math.floor(age / HOUR_MS)} 小时前`;
  return `${Math.floor(age / DAY_MS)} 天前`;
}

// "本地时间 UTC+8", "本地时间 UTC+5:30", "本地时间 UTC−3:30" for the local offset in minutes east.
export function localZoneLabel(offsetMinutes = -new Date().getTimezoneOffset()): string {
  const size = Math.abs(offsetMinutes);
  const minutes = size % 60;
  const hours = (size - minutes) / 60;
  const tail = minutes === 0 ? '' : `:${String(minutes).padStart(2, '0')}`;
  return `本地时间 UTC${offsetMinutes < 0 ? MINUS : '+'}${hours}${tail}`;
}

// The full time title of an item: local time and the zone it is in.
export function fullTimeTitle(value: unknown): string {
  return `${formatLocalTime(value)} · ${localZoneLabel()}`;
}

export function windowLabel(windowMin: unknown): string {
  const minutes = typeof windowMin === 'number' ? windowMin : Number(windowMin);
  if (minutes >= 1440) return '近24h';
  if (minutes >= 240) return '近4h';
  return '近1h';
}
