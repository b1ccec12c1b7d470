// The chart's clock. Bars carry UTC seconds; the chart toolkit gets them shifted by eight hours and
// formats them as UTC, so every label and read-out shows Beijing time whatever the computer's zone.
import { TickMarkType, type Time, type UTCTimestamp } from 'lightweight-charts';

export const BEIJING_OFFSET_S = 8 * 3600;

export function toChartTime(utcSeconds: number): UTCTimestamp {
  return (utcSeconds + BEIJING_OFFSET_S) as UTCTimestamp;
}

export function fromChartTime(chartTime: number): number {
  return chartTime - BEIJING_OFFSET_S;
}

// The chart only ever receives numeric times (see `toChartTime`); anything else reads as NaN.
export function chartSeconds(time: Time): number {
  return typeof time === 'number' ? time : Number.NaN;
}

function pad(value: number): string {
  return String(value).padStart(2, '0');
}

// Calendar fields of an already shifted time, read in UTC.
function fields(chartTime: number): { y: number; mo: number; d: number; h: number; mi: number; s: number } {
  const at = new Date(chartTime * 1000);
  return {
    y: at.getUTCFullYear(),
    mo: at.getUTCMonth() + 1,
    d: at.getUTCDate(),
    h: at.getUTCHours(),
    mi: at.getUTCMinutes(),
    s: at.getUTCSeconds(),
  };
}

// The crosshair label: "26年3月5日 08:00" whatever the interface language (the chart's date form).
const crosshairDate = new Intl.DateTimeFormat('zh-CN', {
  year: '2-digit',
  month: 'short',
  day: 'numeric',
  timeZone: 'UTC',
});

export function crosshairTimeLabel(time: Time): string {
  const seconds = chartSeconds(time);
  if (!Number.isFinite(seconds)) return '';
  const { h, mi } = fields(seconds);
  return `${crosshairDate.format(new Date(seconds * 1000))} ${pad(h)}:${pad(mi)}`;
}

const tickFormats = new Map<string, Intl.DateTimeFormat>();

function tickFormat(locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale}|${JSON.stringify(options)}`;
  let format = tickFormats.get(key);
  if (!format) {
    try {
      format = new Intl.DateTimeFormat(locale, { ...options, timeZone: 'UTC' });
    } catch {
      format = new Intl.DateTimeFormat('en-US', { ...options, timeZone: 'UTC' });
    }
    tickFormats.set(key, format);
  }
  return format;
}

// Time-axis tick marks by their kind, in the interface locale, read in UTC (the time is shifted).
export function tickMarkLabel(time: Time, type: TickMarkType, locale: string): string {
  const seconds = chartSeconds(time);
  if (!Number.isFinite(seconds)) return '';
  const { y, d, h, mi, s } = fields(seconds);
  switch (type) {
    case TickMarkType.Year:
      return String(y);
    case TickMarkType.Month:
      return tickFormat(locale, { month: 'short' }).format(new Date(seconds * 1000));
    case TickMarkType.DayOfMonth:
      return String(d);
    case TickMarkType.TimeWithSeconds:
      return `${pad(h)}:${pad(mi)}:${pad(s)}`;
    default:
      return `${pad(h)}:${pad(mi)}`;
  }
}

// A bar's time in the read-out: "2026-03-05 08:00" on the desktop layout, "03-05 08:00" otherwise.
export function readoutTime(utcSeconds: number, desktop: boolean): string {
  const { y, mo, d, h, mi } = fields(utcSeconds + BEIJING_OFFSET_S);
  const day = `${pad(mo)}-${pad(d)} ${pad(h)}:${pad(mi)}`;
  return desktop ? `${y}-${day}` : day;
}

// Hours and minutes in Beijing time of a moment in milliseconds ("更新于" lines, funds figures).
export function beijingClock(ms: number): string {
  const { h, mi } = fields(ms / 1000 + BEIJING_OFFSET_S);
  return `${pad(h)}:${pad(mi)}`;
}
