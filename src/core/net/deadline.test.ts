import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEADLINE_MESSAGE, DeadlineError, isAbortError, withDeadline } from './deadline';

describe('withDeadline', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // A task that settles only when told to, and records the signal it was given.
  function controllableTask<T>() {
    let resolve!: (value: T) => void;
    let reject!: (error: unknown) => void;
    const state: { signal?: AbortSignal } = {};
    const task = vi.fn((signal: AbortSignal) => {
      state.signal = signal;
      return new Promise<T>((res, rej) => {
        resolve = res;
        reject = rej;
      });
    });
    return {
      task,
      get signal() {
        return state.signal;
      },
      resolve: (value: T) => resolve(value),
      reject: (error: unknown) => reject(error),
    };
  }

  it('answers the task and removes its timer and listener', async () => {
    const caller = new AbortController();
    const remove = vi.spyOn(caller.signal, 'removeEventListener');
    const control = controllableTask<string>();
    const result = withDeadline(control.task, 1000, caller.signal);
    control.resolve('done');
    await expect(result).resolves.toBe('done');
    expect(vi.getTimerCount()).toBe(0);
    expect(remove).toHaveBeenCalledWith('abort', expect.any(Function));
    expect(control.signal?.aborted).toBe(false);
  });

  it('fails with the deadline error and aborts the inner signal when time runs out', async () => {
    const control = controllableTask<string>();
    const result = withDeadline(control.task, 1000);
    const seen = expect(result).rejects.toMatchObject({ name: 'TimeoutError', message: DEADLINE_MESSAGE });
    vi.advanceTimersByTime(999);
    expect(control.signal?.aborted).toBe(false);
    vi.advanceTimersByTime(1);
    await seen;
    expect(control.signal?.aborted).toBe(true);
    expect(control.signal?.reason).toBeInstanceOf(DeadlineError);
    control.resolve('too late'); // a late answer changes nothing
    await expect(result).rejects.toBeInstanceOf(DeadlineError);
  });

  it("fails with an abort error when the caller's signal aborts first", async () => {
    const caller = new AbortController();
    const control = controllableTask<string>();
    const result = withDeadline(control.task, 1000, caller.signal);
    caller.abort();
    const error = await result.catch((e: unknown) => e);
    expect(isAbortError(error)).toBe(true);
    expect(error).not.toBeInstanceOf(DeadlineError);
    expect(control.signal?.aborted).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('does not start the task when the caller has already aborted', async () => {
    const caller = new AbortController();
    caller.abort();
    const control = controllableTask<string>();
    const error = await withDeadline(control.task, 1000, caller.signal).catch((e: unknown) => e);
    expect(isAbortError(error)).toBe(true);
    expect(control.task).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("passes the task's own failure on unchanged", async () => {
    const failure = new Error('HTTP 502');
    const control = controllableTask<string>();
    const result = withDeadline(control.task, 1000);
    control.reject(failure);
    await expect(result).rejects.toBe(failure);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('keeps an abort error as the reason when the caller aborts with one', async () => {
    const caller = new AbortController();
    const reason = new DOMException('stop', 'AbortError');
    const result = withDeadline(() => new Promise<never>(() => {}), 1000, caller.signal);
    caller.abort(reason);
    await expect(result).rejects.toBe(reason);
  });
});
