// English from Chinese source texts: a whole-text dictionary look-up first, then a few pattern rules
// for texts built around numbers, and fragment replacement for texts composed of known phrases. A
// text that cannot be translated completely stays Chinese as a whole: a half-English sentence reads
// worse than the original.

export const HAN = /[\u3400-\u9fff]/;

export interface EnglishDictionary {
  readonly table: ReadonlyMap<string, string>;
  // Every key of two or more characters, longest first, as one alternation; null for an empty table.
  readonly fragments: RegExp | null;
}

const VERSION_NOTICE = /^有新版本 ([\d.]+)，可前往官网下载；当前任务不会自动中断。$/;
const RECENT_WINDOW = /^近(\d+)(分钟|小时|天)$/;
const RECENT_UNITS: Record<string, string> = { 分钟: 'min', 小时: 'h', 天: 'days' };
const CHINESE_MAGNITUDE = /(?<![\d.,])(\d[\d,]*(?:\.\d+)?)\s*([亿万])/g;
const MAGNITUDES: Record<string, number> = { 亿: 1e8, 万: 1e4 };
const MONTH_DAY = /(?<!\d)(\d{1,2})月(\d{1,2})日/g;
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

const compact = new Intl.NumberFormat('en-US', { notation: 'compact', maximumFractionDigits: 2 });

const escapeLiteral = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

export function compileEnglish(source: Readonly<Record<string, string>>): EnglishDictionary {
  const table = new Map(Object.entries(source));
  // Single characters (秒, 高, 低 …) are too ambiguous inside a sentence: whole texts only.
  const keys = [...table.keys()].filter((key) => Array.from(key).length >= 2);
  keys.sort((a, b) => Array.from(b).length - Array.from(a).length);
  const fragments = keys.length > 0 ? new RegExp(keys.map(escapeLiteral).join('|'), 'g') : null;
  return { table, fragments };
}

function magnitudeToEnglish(_match: string, digits: string, unit: string): string {
  const value = Number(digits.replace(/,/g, '')) * (MAGNITUDES[unit] ?? 1);
  return Number.isFinite(value) ? compact.format(value) : _match;
}

function monthDayToEnglish(match: string, month: string, day: string): string {
  const name = MONTHS[Number(month) - 1];
  const dayNumber = Number(day);
  return name !== undefined && dayNumber >= 1 && dayNumber <= 31 ? `${name} ${dayNumber}` : match;
}

export function toEnglish(text: string, dictionary: EnglishDictionary): string {
  const trimmed = text.trim();
  const whole = dictionary.table.get(trimmed);
  if (whole !== undefined) {
    const start = text.indexOf(trimmed);
    return text.slice(0, start) + whole + text.slice(start + trimmed.length);
  }

  const version = VERSION_NOTICE.exec(text);
  if (version)
    return `Version ${version[1]} is available from the website. Your work will not be interrupted.`;

  const recent = RECENT_WINDOW.exec(text);
  if (recent) return `Last ${recent[1]} ${RECENT_UNITS[recent[2] ?? '']}`;

  let result = text.replace(CHINESE_MAGNITUDE, magnitudeToEnglish).replace(MONTH_DAY, monthDayToEnglish);
  if (dictionary.fragments) {
    result = result.replace(dictionary.fragments, (key) => dictionary.table.get(key) ?? key);
  }
  return HAN.test(result) ? text : result;
}
