import { act, cleanup, render } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Toast } from './Toast';

const shown = () => document.querySelector('.app-toast')?.textContent ?? '';
const toast = (detail: unknown) =>
  act(() => void window.dispatchEvent(new CustomEvent('qv:toast', { detail })));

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
    await act(() => void vi.advanceTimersByTime(2_199));
    expect(shown()).toBe('已保存');
    await act(() => void vi.advanceTimersByTime(1));
    expect(shown()).toBe('');
  });

  it('a newer toast replaces the shown one and restarts the timer', async () => {
    render(<Toast />);
    await toast({ message: '第一条', duration: 5_000 });
    await act(() => void vi.advanceTimersByTime(4_000));
    await toast('第二条');
    expect(shown()).toBe('第二条');
    // The first toast's timer would have ended here.
    await act(() => void vi.advanceTimersByTime(1_500));
    expect(shown()).toBe('第二条');
    await act(() => void vi.advanceTimersByTime(700));
    expect(shown()).toBe('');
  });
});
