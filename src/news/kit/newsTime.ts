// Times of news and liquidations in Beijing wall time (UTC+8), the interface's clock on every
// computer.
const BEIJING_OFFSET_MS = 8 * 3_600_000;
const pad2 = (value: number) => String(value).padStart(2, '0');

// "month-day-time": "3月18日 21:47"; "date-time": "2026-03-18 21:47"; "—" for a time that is not one.
export function formatBeijing(ms: number, form: 'month-day-time' | 'date-time'): string {
  if (!Number.isFinite(ms)) return '—';
  const wall = new Date(ms + BEIJING_OFFSET_MS);
  if (Number.isNaN(wall.getTime())) return '—';
  const clock = `${pad2(wall.getUTCHours())}:${pad2(wall.getUTCMinutes())}`;
  if (form === 'month-day-time') return `${wall.getUTCMonth() + 1}月${wall.getUTCDate()}日 ${clock}`;
  return `${wall.getUTCFullYear()}-${pad2(wall.getUTCMonth() + 1)}-${pad2(wall.getUTCDate())} ${clock}`;
}
