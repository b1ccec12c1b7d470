// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  pageOfReports,
  searchTerms,
  storedSizeText,
  storedTimeText,
  type ReportPreview,
} from './reportPages';

const HOUR = 3_600_000;
const START = Date.parse('2026-11-01T00:00:00Z');

// n reports, id 1 oldest; every third one ETH, the rest BTC.
function reports(n: number): ReportPreview[] {
  return Array.from({ length: n }, (_, index) => ({
    id: index + 1,
    symbol: index % 3 === 0 ? 'ETHUSDT' : 'BTCUSDT',
    school: index % 2 === 0 ? 'ICT/SMC' : '缠论',
    summary: `第 ${index + 1} 份`,
    analyzed_at: new Date(START + index * HOUR).toISOString(),
  }));
}

const ids = (items: ReportPreview[]) => items.map((item) => item.id);

describe('pageOfReports', () => {
  it('splits 45 reports into pages of 20, 20 and 5, newest first', () => {
    const all = reports(45);
    const pages = [1, 2, 3].map((page) => pageOfReports(all, '', page));
    expect(pages.map((page) => page.items.length)).toEqual([20, 20, 5]);
    expect(pages.map((page) => [page.page, page.pages, page.total, page.pageSize])).toEqual([
      [1, 3, 45, 20],
      [2, 3, 45, 20],
      [3, 3, 45, 20],
    ]);
    expect(ids(pages[0]?.items ?? []).slice(0, 3)).toEqual([45, 44, 43]);
    expect(ids(pages[2]?.items ?? [])).toEqual([5, 4, 3, 2, 1]);
  });

  it('counts and pages only what matches the search', () => {
    const found = pageOfReports(reports(45), '  ETH  ', 3);
    expect(found.total).toBe(15);
    expect(found.pages).toBe(1);
    expect(found.page).toBe(1);
    expect(found.items.every((item) => item.symbol === 'ETHUSDT')).toBe(true);
  });

  it.each([
    ['every term must match', 'eth ict/smc', [43, 37, 31, 25, 19, 13, 7, 1]],
    ['school and summary', '缠论 第 44 份', [44]],
    ['analysis time', '2026-11-01t02', [3]],
    ['no match', 'sol', []],
  ])('search: %s', (_case, query, expected) => {
    expect(ids(pageOfReports(reports(45), query, 1).items)).toEqual(expected);
  });

  it('uses only the first ten terms of a longer query', () => {
    const ten = 'btc usdt 缠 论 第 份 2026 11 01 btcusdt';
    expect(searchTerms(`${ten} nomatch1 nomatch2`)).toHaveLength(10);
    const twelve = pageOfReports(reports(45), `${ten} nomatch1 nomatch2`, 1);
    expect(twelve.total).toBe(pageOfReports(reports(45), ten, 1).total);
    expect(twelve.total).toBeGreaterThan(0);
    // An eleventh term that matches nothing would empty the list if it were used.
    expect(pageOfReports(reports(45), `${ten} nomatch`, 1).total).toBe(twelve.total);
  });

  it('keeps one report per id, the later duplicate, and drops ids that are not positive integers', () => {
    const previews: ReportPreview[] = [
      { id: 7, symbol: 'BTCUSDT', summary: '旧', analyzed_at: '2026-11-02T00:00:00Z' },
      { id: 0, symbol: 'BTCUSDT' },
      { id: -3, symbol: 'BTCUSDT' },
      { id: 2.5, symbol: 'BTCUSDT' },
      { id: '8', symbol: 'BTCUSDT' },
      { id: Number.MAX_SAFE_INTEGER + 1, symbol: 'BTCUSDT' },
      { id: 7, symbol: 'ETHUSDT', summary: '新', analyzed_at: '2026-11-01T00:00:00Z' },
    ];
    const page = pageOfReports(previews, '', 1);
    expect(page.items).toEqual([previews[6]]);
    expect(page.total).toBe(1);
  });

  it('puts unparsable times last as time 0 and breaks ties by id, highest first', () => {
    const previews: ReportPreview[] = [
      { id: 1, analyzed_at: 'yesterday' },
      { id: 2, analyzed_at: '2026-11-01T00:00:00Z' },
      { id: 3, analyzed_at: '2026-11-01T00:00:00Z' },
      { id: 4 },
      { id: 5, analyzed_at: '1970-01-01T00:00:00Z' },
    ];
    expect(ids(pageOfReports(previews, '', 1).items)).toEqual([3, 2, 5, 4, 1]);
  });

  it.each([
    ['page below 1', 0, 20, 1, 20, 20],
    ['page past the end', 9, 20, 3, 5, 20],
    ['fractional page', 2.7, 20, 2, 20, 20],
    ['page not a number', Number.NaN, 20, 1, 20, 20],
    ['size 0', 1, 0, 1, 1, 1],
    ['size above 50', 1, 80, 1, 45, 50],
    ['fractional size', 1, 10.9, 1, 10, 10],
    ['size not a number', 1, Number.NaN, 1, 20, 20],
  ])('clamps: %s', (_case, page, size, shownPage, shownItems, pageSize) => {
    const result = pageOfReports(reports(45), '', page, size);
    expect([result.page, result.items.length, result.pageSize]).toEqual([shownPage, shownItems, pageSize]);
  });

  it('has one empty page when nothing is stored', () => {
    expect(pageOfReports([], 'btc', 4)).toEqual({ items: [], page: 1, pages: 1, total: 0, pageSize: 20 });
  });
});

describe('stored sizes and times', () => {
  it.each([
    [0, '0 KB'],
    [1, '1 KB'],
    [1024, '1 KB'],
    [1025, '2 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [1_153_434, '1.1 MB'],
    [33_554_432, '32.0 MB'],
    [Number.NaN, '0 KB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(storedSizeText(bytes)).toBe(text);
  });

  it('shows times on a 24-hour clock and nothing for an unparsable one', () => {
    const text = storedTimeText('2026-11-01T15:04:00Z');
    expect(text).toMatch(/\d{2}:04$/);
    expect(text).not.toMatch(/上午|下午|AM|PM/);
    expect(storedTimeText('soon')).toBeNull();
    expect(storedTimeText(undefined)).toBeNull();
  });
});
