// Local date-times as "MM-DD HH:mm" in the computer's own zone. Lists show the same minute many
// times, so each minute's text is made once.

const MINUTE_MS = 60_000;
const CACHED_MINUTES = 512;
const texts = new Map<number, string>();

const pad2 = (value: number) => String(value).padStart(2, '0');

// Milliseconds of a data time: a number or numeric text (seconds below 10^11, else milliseconds) or
// a date text; NaN when unreadable.
export function timeMs(value: unknown): number {
  if (typeof value === 'number')
    return Number.isFinite(value) ? (Math.abs(value) < 1e11 ? value * 1000 : value) : NaN;
  if (typeof value !== 'string' || value.trim() === '') return NaN;
  const text = value.trim();
  if (/^-?\d+(\.\d+)?$/.test(text)) return timeMs(Number(text));
  return Date.parse(text);
}

export function formatLocalTime(value: unknown): string {
  const ms = timeMs(value);
  if (!Number.isFinite(ms)) return '—';
  const minute = Math.floor(ms / MINUTE_MS);
  let text = texts.get(minute);
  if (text === undefined) {
    const date = new Date(minute * MINUTE_MS);
    if (Number.isNaN(date.getTime())) return '—';
    text = `${pad2(date.getMonth() + 1)}-${pad2(date.getDate())} ${pad2(date.getHours())}:${pad2(date.getMinutes())}`;
    if (texts.size >= CACHED_MINUTES) texts.clear();
    texts.set(minute, text);
  }
  return text;
}
