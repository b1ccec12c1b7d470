import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadModule, loadWithRetries, LOAD_TIMEOUT_MS } from './lazyScreen';

let key = 0;
const nextKey = () => `screen-${(key += 1)}`;

describe('loadModule', () => {
  it('shares one request per key and loads again after a failure', async () => {
    const id = nextKey();
    const load = vi.fn().mockRejectedValueOnce(new Error('offline')).mockResolvedValue({ default: 'ok' });
    const first = loadModule(id, load);
    const same = loadModule(id, load);
    expect(same).toBe(first);
    await expect(first).rejects.toThrow('offline');
    await expect(loadModule(id, load)).resolves.toEqual({ default: 'ok' });
    expect(load).toHaveBeenCalledTimes(2);
  });
});

describe('loadWithRetries', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('retries after 600 ms and 1,200 ms, then gives up after the third attempt', async () => {
    const load = vi.fn().mockRejectedValue(new Error('offline'));
    const result = loadWithRetries(nextKey(), load);
    const settled = result.catch((error: Error) => error.message);
    await vi.advanceTimersByTimeAsync(0);
    expect(load).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(599);
    expect(load).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(load).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1_200);
    expect(load).toHaveBeenCalledTimes(3);
    expect(await settled).toBe('offline');
  });

  it('counts a load that hangs for 12 s as failed and tries again', async () => {
    const load = vi
      .fn()
      .mockReturnValueOnce(new Promise(() => {}))
      .mockResolvedValue({ default: 'ok' });
    const result = loadWithRetries(nextKey(), load);
    await vi.advanceTimersByTimeAsync(LOAD_TIMEOUT_MS - 1);
    expect(load).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1 + 600);
    await expect(result).resolves.toEqual({ default: 'ok' });
    expect(load).toHaveBeenCalledTimes(2);
  });
});
