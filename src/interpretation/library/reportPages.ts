// The stored reports as the library lists them: searched, one per report id, newest first, in pages.
// Pure rules, so that the dialog only holds state and draws.

export type ReportPreview = Record<string, unknown>;

export interface ReportPage {
  items: ReportPreview[];
  page: number;
  pages: number;
  total: number;
  pageSize: number;
}

export const DEFAULT_PAGE_SIZE = 20;
const LARGEST_PAGE_SIZE = 50;
const MAX_TERMS = 10;
export const SEARCH_MAX_LENGTH = 128;

// The search terms: trimmed, lower-cased, split at white space, at most the first ten.
export function searchTerms(query: string): string[] {
  return query.trim().toLowerCase().split(/\s+/).filter(Boolean).slice(0, MAX_TERMS);
}

function pageSizeOf(requested: unknown): number {
  const size = typeof requested === 'number' && Number.isFinite(requested) ? Math.trunc(requested) : NaN;
  return Number.isNaN(size) ? DEFAULT_PAGE_SIZE : Math.min(LARGEST_PAGE_SIZE, Math.max(1, size));
}

const isReportId = (id: unknown): id is number =>
  typeof id === 'number' && Number.isSafeInteger(id) && id > 0;

// A preview's time in ms; an unparsable or missing time counts as 0.
export function previewTime(value: unknown): number {
  const time = typeof value === 'number' ? value : typeof value === 'string' ? Date.parse(value) : NaN;
  return Number.isFinite(time) ? time : 0;
}

const searchText = (value: unknown): string =>
  typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';

function matches(preview: ReportPreview, terms: readonly string[]): boolean {
  if (terms.length === 0) return true;
  const haystack = [preview.symbol, preview.school, preview.summary, preview.analyzed_at]
    .map(searchText)
    .join(' ')
    .toLowerCase();
  return terms.every((term) => haystack.includes(term));
}

export function pageOfReports(
  previews: readonly ReportPreview[],
  query: string,
  page: number,
  pageSize: number = DEFAULT_PAGE_SIZE,
): ReportPage {
  const size = pageSizeOf(pageSize);
  const terms = searchTerms(query);
  // One per id; a later duplicate replaces an earlier one.
  const byId = new Map<number, ReportPreview>();
  for (const preview of previews) if (isReportId(preview.id)) byId.set(preview.id, preview);
  const found = [...byId.values()]
    .filter((preview) => matches(preview, terms))
    .sort(
      (a, b) =>
        previewTime(b.analyzed_at) - previewTime(a.analyzed_at) || (b.id as number) - (a.id as number),
    );
  const total = found.length;
  const pages = Math.max(1, Math.ceil(total / size));
  const wanted = Number.isFinite(page) ? Math.trunc(page) : 1;
  const current = Math.min(pages, Math.max(1, wanted));
  return {
    items: found.slice((current - 1) * size, current * size),
    page: current,
    pages,
    total,
    pageSize: size,
  };
}

const KB = 1024;
const MB = 1_048_576;

// The stored size as the card shows it: whole KB rounded up below 1 MB, else MB with one decimal.
export function storedSizeText(bytes: number): string {
  const size = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  return size < MB ? `${Math.ceil(size / KB)} KB` : `${(size / MB).toFixed(1)} MB`;
}

// A stored time in the Chinese locale, 24-hour clock; null when unparsable (the caller says so).
export function storedTimeText(value: unknown): string | null {
  const time = typeof value === 'number' ? value : typeof value === 'string' ? Date.parse(value) : NaN;
  if (!Number.isFinite(time)) return null;
  return new Date(time).toLocaleString('zh-CN', {
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    hourCycle: 'h23',
  });
}
