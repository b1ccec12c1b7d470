// Whether a wallet detail answer covers the window that was asked for. An answer for another
// window must never be shown as this one: its figures would read as the wrong period.
export const WINDOW_MISMATCH = '统计窗口不匹配';
export type WindowDays = 30 | 90;

const DAY_MS = 86_400_000;
const WHOLE_DAY_TOLERANCE = 1e-6;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

// The window's span in days when it is a whole 30 or 90; null for any other span or unreadable
// ends; undefined when the record states no window at all.
function windowSpan(record: Record<string, unknown>): number | null | undefined {
  const start = record.window_start;
  const end = record.window_end;
  if (start === undefined && end === undefined) return undefined;
  if (typeof start !== 'string' || typeof end !== 'string') return null;
  const days = (Date.parse(end) - Date.parse(start)) / DAY_MS;
  if (!Number.isFinite(days)) return null;
  const whole = Math.round(days);
  if (Math.abs(days - whole) > WHOLE_DAY_TOLERANCE) return null;
  return whole === 30 || whole === 90 ? whole : null;
}

export function detailMatchesWindow(detail: unknown, days: WindowDays): boolean {
  if (!isObject(detail)) return false;
  if (detail.in_db === false && detail.wallet === undefined) return true;
  const spans: (number | null)[] = [];
  const wallet = isObject(detail.wallet) ? detail.wallet : undefined;
  const performance = wallet && isObject(wallet.performance) ? wallet.performance : undefined;
  if (performance) {
    if (performance.days !== undefined) {
      spans.push(performance.days === 30 || performance.days === 90 ? performance.days : null);
    }
    const span = windowSpan(performance);
    if (span !== undefined) spans.push(span);
  }
  if (isObject(detail.performance_series)) {
    const span = windowSpan(detail.performance_series);
    if (span !== undefined) spans.push(span);
  }
  return spans.length > 0 && spans.every((span) => span === days);
}
