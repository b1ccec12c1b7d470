import { describe, expect, it, vi } from 'vitest';
import { fetchHistory, historyPath, type FetchHistoryPage } from './historyPaging';

const ids = (from: number, to: number) => Array.from({ length: from - to + 1 }, (_, index) => from - index);
const items = (list: number[]) => list.map((id) => ({ id, symbol: 'BTCUSDT' }));

// A paging service over ids total…1, newest first; `tamper` changes page n (0-based) before it leaves.
function pagedService(total: number, tamper: (page: Record<string, unknown>, n: number) => void = () => {}) {
  let n = 0;
  return vi.fn<FetchHistoryPage>(async (limit, beforeId) => {
    const rest = ids(total, 1).filter((id) => beforeId === undefined || id < beforeId);
    const list = rest.slice(0, limit);
    const page: Record<string, unknown> = {
      items: items(list),
      has_more: rest.length > limit,
      next_before_id: list[list.length - 1] ?? null,
    };
    tamper(page, n);
    n += 1;
    return page;
  });
}

async function run(fetchPage: FetchHistoryPage, valid = () => true) {
  const pages: Array<[number, boolean]> = [];
  const result = await fetchHistory(fetchPage, valid, (list, complete) =>
    pages.push([list.length, complete]),
  );
  return { ids: result.map((item) => item.id), pages };
}

describe('historyPath', () => {
  it('adds the before id only when paging', () => {
    expect(historyPath(20)).toBe('/panjie/history?limit=20');
    expect(historyPath(10, 26)).toBe('/panjie/history?limit=10&before_id=26');
  });
});

describe('fetchHistory', () => {
  it.each([
    [
      45,
      [[20], [20, 26], [10, 6]],
      [
        [20, false],
        [40, false],
        [45, true],
      ],
    ],
    [
      60,
      [[20], [20, 41], [10, 21]],
      [
        [20, false],
        [40, false],
        [50, true],
      ],
    ],
    [12, [[20]], [[12, true]]],
    [0, [[20]], [[0, true]]],
  ])('reads %i items on the service in pages', async (total, requests, pages) => {
    const service = pagedService(total);
    const result = await run(service);
    expect(service.mock.calls).toEqual(requests.map(([limit, before]) => [limit, before]));
    expect(result.pages).toEqual(pages);
    expect(result.ids).toEqual(ids(total, 1).slice(0, 50));
  });

  it('returns what three pages held when the service still has more', async () => {
    const service = pagedService(45, (page, n) => {
      if (n === 2) page.has_more = true;
    });
    expect((await run(service)).pages).toEqual([
      [20, false],
      [40, false],
      [45, false],
    ]);
  });

  it('reads a service without paging once more, whole', async () => {
    const unpaged = vi.fn<FetchHistoryPage>(async (limit) => ({ items: items(ids(45, 1).slice(0, limit)) }));
    const result = await run(unpaged);
    expect(unpaged.mock.calls).toEqual([
      [20, undefined],
      [50, undefined],
    ]);
    expect(result.pages).toEqual([[45, true]]);
    expect(result.ids).toEqual(ids(45, 1));
  });

  it.each([
    ['out of order', [3, 5, 4]],
    ['with a repeated id', [5, 5, 4]],
    ['longer than 50', ids(51, 1)],
  ])('rejects an unpaged list %s', async (_name, list) => {
    const unpaged = vi.fn<FetchHistoryPage>(async (limit) => ({ items: items(limit === 50 ? list : []) }));
    await expect(run(unpaged)).rejects.toThrow('记录格式暂不可用');
  });

  it.each([
    ['items that are no list', (page: Record<string, unknown>) => (page.items = { 0: { id: 1 } })],
    ['an item without id', (page: Record<string, unknown>) => (page.items = [{ symbol: 'BTCUSDT' }])],
    ['an id 0', (page: Record<string, unknown>) => (page.items = [{ id: 0 }])],
    ['an id as text', (page: Record<string, unknown>) => (page.items = [{ id: '45' }])],
    ['an unsafe id', (page: Record<string, unknown>) => (page.items = [{ id: 2 ** 53 }])],
    ['a null item', (page: Record<string, unknown>) => (page.items = [null])],
  ])('fails on a page with %s', async (_name, tamper) => {
    await expect(run(pagedService(45, (page, n) => n === 1 && tamper(page)))).rejects.toThrow(
      '记录格式暂不可用',
    );
  });

  it.each([
    [
      'repeats an id of the page before',
      (page: Record<string, unknown>) => (page.items = items([26, ...ids(25, 7)])),
    ],
    ['says nothing of more', (page: Record<string, unknown>) => delete page.has_more],
    ['holds more than asked for', (page: Record<string, unknown>) => (page.items = items(ids(25, 5)))],
    ['is out of order', (page: Record<string, unknown>) => (page.items = items([24, 25, ...ids(23, 6)]))],
    [
      'names a next before id other than its last',
      (page: Record<string, unknown>) => (page.next_before_id = 7),
    ],
    ['names no next before id', (page: Record<string, unknown>) => delete page.next_before_id],
    ['is empty but has more', (page: Record<string, unknown>) => (page.items = [])],
  ])('fails when the second page %s', async (_name, tamper) => {
    await expect(run(pagedService(45, (page, n) => n === 1 && tamper(page)))).rejects.toThrow(
      '记录分页暂不可用',
    );
  });

  it('cancels silently, before reporting, when the owner or screen changed', async () => {
    let current = true;
    const service = pagedService(45);
    service.mockImplementationOnce(async () => {
      current = false;
      return { items: items(ids(45, 26)), has_more: true, next_before_id: 26 };
    });
    const onPage = vi.fn();
    await expect(fetchHistory(service, () => current, onPage)).rejects.toMatchObject({ name: 'AbortError' });
    expect(onPage).not.toHaveBeenCalled();
    expect(service).toHaveBeenCalledTimes(1);
  });
});
