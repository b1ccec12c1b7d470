// @vitest-environment jsdom
// The library dialog over a stand-in store whose answers the test releases: list and pages, search,
// opening reports, answers that arrive late or for another owner, and a store that cannot be read.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, type Deferred } from '../../core/deferred.testutil';

interface StoreCall {
  owner: string;
  list: Deferred<Record<string, unknown>[]>;
  summary: Deferred<{ available: boolean; records: number; bytes: number }>;
}

const store = vi.hoisted(() => ({
  lists: [] as StoreCall[],
  details: [] as { id: unknown; owner: unknown; answer: Deferred<unknown> }[],
}));

vi.mock('../../core/cache/viewRecords', () => ({
  listReportPreviews: (owner: string) => {
    const call = { owner, list: deferred(), summary: deferred() } as StoreCall;
    store.lists.push(call);
    return call.list.promise;
  },
  localReportSummary: () => (store.lists.at(-1) as StoreCall).summary.promise,
  getVeru: (_kind: string, id: unknown, { owner }: { owner: unknown }) => {
    const answer = deferred<unknown>();
    store.details.push({ id, owner, answer });
    return answer.promise;
  },
}));

const { default: LocalReportLibrary } = await import('./LocalReportLibrary');

function previews(n: number) {
  return Array.from({ length: n }, (_, index) => ({
    id: index + 1,
    symbol: index % 3 === 0 ? 'ETHUSDT' : 'BTCUSDT',
    school: '缠论',
    summary: `摘要 ${index + 1}`,
    analyzed_at: new Date(Date.UTC(2026, 10, 1, index)).toISOString(),
  }));
}

const DETAIL = {
  snapshot: {
    analysis: { summary: '详细摘要', chan_original: { display_report: '## 走势\n\n中枢上移。' } },
    packet: { symbol: 'BTCUSDT', reference_price: 100 },
    analyzed_at: '2026-11-01T00:00:00Z',
  },
  messages: [],
};

async function answerList(items: Record<string, unknown>[], available = true) {
  const call = store.lists.at(-1) as StoreCall;
  call.list.resolve(items);
  call.summary.resolve({ available, records: items.length, bytes: 1 });
  await waitFor(() => expect(screen.queryByText('正在读取…')).toBeNull());
}

const rows = () => [...document.querySelectorAll<HTMLButtonElement>('[data-library-row]')];
const rowIds = () => rows().map((row) => row.dataset.libraryRow);
const count = () => document.querySelector('[data-library-count]')?.textContent;

describe('LocalReportLibrary', () => {
  beforeEach(() => {
    store.lists.length = 0;
    store.details.length = 0;
  });
  afterEach(cleanup);

  it('lists the owner reports in pages of 20 with keyboard-reachable rows and pager', async () => {
    render(<LocalReportLibrary owner="42" onClose={() => {}} />);
    expect(document.querySelector('[role="dialog"]')?.getAttribute('data-update-lock')).toBe('true');
    expect(screen.getByText('正在读取…')).toBeTruthy();
    expect(store.lists.map((call) => call.owner)).toEqual(['42']);
    await answerList(previews(45));
    expect(count()).toBe('45 份已下载记录');
    expect(rows()).toHaveLength(20);
    expect(rowIds().slice(0, 2)).toEqual(['45', '44']);
    // Rows and pager are buttons: in the tab order and pressed with Enter like any button.
    expect(rows().every((row) => row.tabIndex === 0 && row.type === 'button')).toBe(true);
    expect(document.querySelector('[data-library-page]')?.textContent).toBe('1 / 3');
    const previous = screen.getByText('上一页') as HTMLButtonElement;
    const next = screen.getByText('下一页') as HTMLButtonElement;
    expect(previous.disabled).toBe(true);
    fireEvent.click(next);
    fireEvent.click(next);
    expect(document.querySelector('[data-library-page]')?.textContent).toBe('3 / 3');
    expect(rowIds()).toEqual(['5', '4', '3', '2', '1']);
    expect(next.disabled).toBe(true);

    // Searching goes back to page 1 and counts what matches.
    fireEvent.input(screen.getByLabelText('搜索本机记录'), { target: { value: 'eth' } });
    expect(count()).toBe('15 份已下载记录');
    expect(rows()).toHaveLength(15);
    expect(document.querySelector('.library-pager')).toBeNull();
    fireEvent.input(screen.getByLabelText('搜索本机记录'), { target: { value: 'sol' } });
    expect(screen.getByText('暂无匹配记录')).toBeTruthy();
    expect(count()).toBe('0 份已下载记录');
  });

  it('opens a report, and keeps only the answer of the last one opened', async () => {
    render(<LocalReportLibrary owner="42" onClose={() => {}} />);
    expect(screen.getByText('选择左侧记录查看详情。')).toBeTruthy();
    await answerList(previews(3));
    fireEvent.click(rows()[0] as HTMLButtonElement);
    expect(screen.getByText('正在读取报告…')).toBeTruthy();
    fireEvent.click(rows()[1] as HTMLButtonElement);
    expect(store.details.map((call) => [call.id, call.owner])).toEqual([
      [3, '42'],
      [2, '42'],
    ]);
    store.details[1]?.answer.resolve({ data: DETAIL });
    await waitFor(() => expect(screen.getByText('中枢重叠区上移。')).toBeTruthy());
    store.details[0]?.answer.resolve(undefined);
    await Promise.resolve();
    expect(screen.queryByText('本机详情已清理或无法读取。')).toBeNull();
    expect(rows()[1]?.getAttribute('aria-current')).toBe('true');
    expect(document.querySelector('[data-stored-report]')?.textContent).toContain('BTCUSDT · 缠论');
    expect(document.querySelector('[data-stored-report]')?.textContent).toContain('当时价格 100');
  });

  it.each([
    [
      'evicted since listing',
      (answer: Deferred<unknown>) => answer.resolve(undefined),
      '本机详情已清理或无法读取。',
    ],
    ['read failed', (answer: Deferred<unknown>) => answer.reject(new Error('x')), '本机详情暂时无法读取。'],
  ])('says so when a report is %s', async (_case, settle, message) => {
    render(<LocalReportLibrary owner="42" onClose={() => {}} />);
    await answerList(previews(2));
    fireEvent.click(rows()[0] as HTMLButtonElement);
    settle(store.details[0]?.answer as Deferred<unknown>);
    await waitFor(() => expect(screen.getByText(message)).toBeTruthy());
  });

  it('offers a retry when the store cannot be read, and reads again', async () => {
    render(<LocalReportLibrary owner="42" onClose={() => {}} />);
    const first = store.lists[0] as StoreCall;
    first.list.reject(new Error('blocked'));
    await waitFor(() => expect(screen.getByText('重试')).toBeTruthy());
    expect(document.querySelector('.library-unavailable')?.textContent).toContain('本机存储暂不可用');
    fireEvent.click(screen.getByText('重试'));
    expect(store.lists).toHaveLength(2);
    await answerList(previews(1));
    expect(rowIds()).toEqual(['1']);
  });

  it('ignores a list read for a previous owner and reads after closing are dropped', async () => {
    const { rerender, unmount } = render(<LocalReportLibrary owner="42" onClose={() => {}} />);
    rerender(<LocalReportLibrary owner="43" onClose={() => {}} />);
    expect(store.lists.map((call) => call.owner)).toEqual(['42', '43']);
    await answerList(previews(2));
    const stale = store.lists[0] as StoreCall;
    stale.list.resolve(previews(9));
    stale.summary.resolve({ available: true, records: 9, bytes: 1 });
    await Promise.resolve();
    expect(count()).toBe('2 份已下载记录');
    fireEvent.click(rows()[0] as HTMLButtonElement);
    unmount();
    store.details[0]?.answer.resolve({ data: DETAIL });
    await Promise.resolve();
    expect(document.body.textContent).toBe('');
  });

  it('closes from its close button', () => {
    const onClose = vi.fn();
    render(<LocalReportLibrary owner="42" onClose={onClose} />);
    fireEvent.click(screen.getByLabelText('关闭本机解盘记录'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
