import { describe, expect, it, vi } from 'vitest';
import { NOW, freshStorageEachTest } from './freshPage.testutil';
import { readTimed, writeTimed } from './timedValues';

freshStorageEachTest();

describe('timed values', () => {
  it('reads a value back only while younger than the reader’s age', () => {
    writeTimed('k', { rows: [1, 2] });
    expect(readTimed('k', 1_000)).toEqual({ rows: [1, 2] });
    vi.setSystemTime(NOW + 999);
    expect(readTimed('k', 1_000)).toEqual({ rows: [1, 2] });
    vi.setSystemTime(NOW + 1_000);
    expect(readTimed('k', 1_000)).toBeUndefined();
    expect(readTimed('k', 5_000)).toEqual({ rows: [1, 2] });
  });

  it('keeps falsy values apart from absence', () => {
    writeTimed('zero', 0);
    writeTimed('null', null);
    expect(readTimed('zero', 1_000)).toBe(0);
    expect(readTimed('null', 1_000)).toBeNull();
  });

  it('loses the value and warns when storage is full', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError');
    });
    expect(writeTimed('k', 1)).toBe(false);
    expect(readTimed('k', 1_000)).toBeUndefined();
    expect(warn).toHaveBeenCalledWith('[api] 异常', 'quota');
  });

  it('answers nothing when storage cannot be read', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    writeTimed('k', 1);
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(readTimed('k', 1_000)).toBeUndefined();
  });

  it('refuses a value that cannot be written as JSON', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(writeTimed('k', cyclic)).toBe(false);
    expect(localStorage.getItem('k')).toBeNull();
  });
});
