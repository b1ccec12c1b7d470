import { act, cleanup, render } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Toast } from './Toast';

const shown = () => document.querySelector('.app-toast')?.textContent ?? '';
const toast = (detail: unknown) =>
  act(() => void window.dispatchEvent(new CustomEvent('qv:toast', { detail })));
const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
// What the toast shows once `ms` more have passed.
const shownAfter = async (ms: number) => {
  await advance(ms);
  return shown();
};

describe('Toast', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('shows a text for its duration', async () => {
    render(<Toast />);
    await toast('已保存');
    expect(shown()).toBe('已保存');
    expect(await shownAfter(2_199)).toBe('已保存');
    expect(await shownAfter(1)).toBe('');
  });

  it('a newer toast replaces the shown one and restarts the timer', async () => {
    render(<Toast />);
    await toast({ message: '第一条', duration: 5_000 });
    await advance(4_000);
    await toast('第二条');
    expect(shown()).toBe('第二条');
    // The first toast's timer would have ended here.
    expect(await shownAfter(1_500)).toBe('第二条');
    expect(await shownAfter(700)).toBe('');
  });
});
