// @vitest-environment jsdom
// The settings card over a stand-in store: what it says while reading, with and without records,
// and the clearing with its confirmation, success and failure.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const store = vi.hoisted(() => ({
  summary: vi.fn(),
  clear: vi.fn(),
}));

vi.mock('../../core/cache/viewRecords', () => ({
  localReportSummary: store.summary,
  clearPrivateViews: store.clear,
}));

const { LocalReportCache, storedSummaryText } = await import('./LocalReportCache');

const summaryText = () => document.querySelector('[data-local-report-summary]')?.textContent;
const button = (text: string) => screen.getByText(text) as HTMLButtonElement;

describe('LocalReportCache', () => {
  beforeEach(() => {
    store.summary.mockReset();
    store.clear.mockReset();
  });
  afterEach(cleanup);

  it.each([
    [3, 1_048_575, '已下载 3 份 · 约 1024 KB'],
    [4, 1_048_576, '已下载 4 份 · 约 1.0 MB'],
    [0, 0, '已下载 0 份 · 约 0 KB'],
  ])('%d reports in %d bytes read "%s"', (records, bytes, text) => {
    expect(storedSummaryText(records, bytes)).toBe(text);
  });

  it('reads the owner statistics with a 2.5 s wait and enables its buttons by them', async () => {
    store.summary.mockResolvedValue({ available: true, records: 2, bytes: 5000 });
    render(<LocalReportCache owner="42" />);
    expect(summaryText()).toBe('正在读取本机记录…');
    expect(button('查看记录').disabled).toBe(true);
    expect(store.summary).toHaveBeenCalledWith('42', { timeout: 2_500 });
    await waitFor(() => expect(summaryText()).toBe('已下载 2 份 · 约 5 KB'));
    expect(button('查看记录').disabled).toBe(false);
    expect(button('清理本机记录').disabled).toBe(false);
  });

  it.each([
    ['nothing stored', { available: true, records: 0, bytes: 0 }, true, true],
    ['only lists stored', { available: true, records: 0, bytes: 800 }, true, false],
    ['store unavailable', { available: false, records: 0, bytes: 0 }, true, true],
  ])('with %s: view disabled %s, clear disabled %s', async (_case, summary, viewOff, clearOff) => {
    store.summary.mockResolvedValue(summary);
    render(<LocalReportCache owner="42" />);
    await waitFor(() => expect(summaryText()).not.toBe('正在读取本机记录…'));
    expect(button('查看记录').disabled).toBe(viewOff);
    expect(button('清理本机记录').disabled).toBe(clearOff);
  });

  it('offers a retry when the store is unavailable', async () => {
    store.summary.mockResolvedValueOnce({ available: false, records: 0, bytes: 0 });
    store.summary.mockResolvedValueOnce({ available: true, records: 1, bytes: 10 });
    render(<LocalReportCache owner="42" />);
    await waitFor(() => expect(summaryText()).toBe('本机存储暂不可用 重试'));
    fireEvent.click(button('重试'));
    await waitFor(() => expect(summaryText()).toBe('已下载 1 份 · 约 1 KB'));
  });

  it.each([
    ['succeeds', true, '本机记录已清理。'],
    ['fails', false, '清理未完成，请稍后重试。'],
  ])('clears after confirmation; when the clearing %s it says so and reads again', async (_c, done, text) => {
    store.summary.mockResolvedValue({ available: true, records: 2, bytes: 5000 });
    let finish: (value: boolean) => void = () => {};
    store.clear.mockReturnValue(new Promise<boolean>((resolve) => (finish = resolve)));
    render(<LocalReportCache owner="42" />);
    await waitFor(() => expect(button('清理本机记录').disabled).toBe(false));
    fireEvent.click(button('清理本机记录'));
    expect(screen.getByText('清除后需联网重新读取，云端已清理的记录无法恢复。')).toBeTruthy();
    expect(store.clear).not.toHaveBeenCalled();
    fireEvent.click(button('确认清理'));
    expect(button('正在清理…').disabled).toBe(true);
    expect(button('清理本机记录').disabled).toBe(true);
    store.summary.mockResolvedValue({ available: true, records: 0, bytes: 0 });
    finish(done);
    await waitFor(() => expect(screen.getByText(text)).toBeTruthy());
    expect(screen.queryByText('确认清理')).toBeNull();
    await waitFor(() => expect(summaryText()).toBe('已下载 0 份 · 约 0 KB'));
    expect(store.clear).toHaveBeenCalledTimes(1);
  });

  it('cancels the confirmation without clearing', async () => {
    store.summary.mockResolvedValue({ available: true, records: 2, bytes: 5000 });
    render(<LocalReportCache owner="42" />);
    await waitFor(() => expect(button('清理本机记录').disabled).toBe(false));
    fireEvent.click(button('清理本机记录'));
    fireEvent.click(button('取消'));
    expect(screen.queryByText('确认清理')).toBeNull();
    expect(store.clear).not.toHaveBeenCalled();
  });
});
