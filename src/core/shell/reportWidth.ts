// The analysis workspace's report column width (the layout menu's "报告宽度").
import { signal } from '@preact/signals';
import { readTimed, writeTimed } from '../cache/timedValues';

export const REPORT_WIDTH_KEY = 'qv_workspace_report_width';
export const REPORT_WIDTH_MIN = 250;
export const REPORT_WIDTH_MAX = 560;
export const REPORT_WIDTH_DEFAULT = 290;
const VALID_MS = 365 * 24 * 3_600_000;

export function normaliseReportWidth(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return REPORT_WIDTH_DEFAULT;
  if (value < REPORT_WIDTH_MIN || value > REPORT_WIDTH_MAX) return REPORT_WIDTH_DEFAULT;
  return Math.min(REPORT_WIDTH_MAX, Math.round(value / 10) * 10);
}

export function readReportWidth(): number {
  const stored = readTimed<unknown>(REPORT_WIDTH_KEY, VALID_MS);
  return stored === undefined ? REPORT_WIDTH_DEFAULT : normaliseReportWidth(stored);
}

export const reportWidth = signal(REPORT_WIDTH_DEFAULT);

export function setReportWidth(value: number): void {
  const width = normaliseReportWidth(value);
  reportWidth.value = width;
  document.documentElement.style.setProperty('--qv-report-width', `${width}px`);
  writeTimed(REPORT_WIDTH_KEY, width);
}

export function applyStoredReportWidth(): void {
  reportWidth.value = readReportWidth();
  document.documentElement.style.setProperty('--qv-report-width', `${reportWidth.value}px`);
}
