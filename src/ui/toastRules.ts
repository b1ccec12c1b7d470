// What a `qv:toast` event shows and for how long.

export const TOAST_MIN_MS = 2_200;
export const TOAST_MAX_MS = 10_000;
const MS_PER_CHARACTER = 70;
export const TOAST_FALLBACK_TEXT = '操作失败';

export interface ToastSpec {
  text: string;
  duration: number;
}

export function toastFromDetail(detail: unknown): ToastSpec {
  const record = detail !== null && typeof detail === 'object' ? (detail as Record<string, unknown>) : {};
  const text =
    typeof detail === 'string'
      ? detail
      : typeof record.message === 'string' && record.message
        ? record.message
        : TOAST_FALLBACK_TEXT;
  const asked = record.duration;
  const wanted =
    typeof asked === 'number' && Number.isFinite(asked) && asked > 0
      ? asked
      : Math.max(TOAST_MIN_MS, text.length * MS_PER_CHARACTER);
  return { text, duration: Math.min(TOAST_MAX_MS, Math.max(TOAST_MIN_MS, wanted)) };
}
