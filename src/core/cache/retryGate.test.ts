import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ServiceError } from '../api/serviceError';
import { GATE_ROWS, RetryGate } from './retryGate';

const unavailable = () => new ServiceError('x', { status: 503 });

// How long the key stays blocked after the failures, to the millisecond.
function blockedFor(gate: RetryGate, key: string): number {
  const start = Date.now();
  let low = 0;
  let high = 200_000;
  while (low < high) {
    const mid = Math.floor((low + high) / 2);
    vi.setSystemTime(start + mid);
    if (gate.blocked(key) !== undefined) low = mid + 1;
    else high = mid;
  }
  vi.setSystemTime(start);
  return low;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(1_700_000_000_000);
});
afterEach(() => vi.useRealTimers());

describe('RetryGate', () => {
  it('backs off 5, 10, 20, 40, then 60 s on successive failures', () => {
    const gate = new RetryGate(() => 0);
    const waits = Array.from({ length: 7 }, () => {
      gate.fail('/p', unavailable());
      return blockedFor(gate, '/p');
    });
    expect(waits).toEqual([5_000, 10_000, 20_000, 40_000, 60_000, 60_000, 60_000]);
  });

  it('adds at most 15 % of jitter', () => {
    const gate = new RetryGate(() => 0.999_999);
    gate.fail('/p', unavailable());
    expect(blockedFor(gate, '/p')).toBe(Math.ceil(5_000 * (1 + 0.999_999 * 0.15)));
  });

  it.each([
    ['a retry delay longer than the back-off', 120, 120_000],
    ['no retry delay: 60 s', undefined, 60_000],
    ['an unreadable retry delay: 60 s', Number.NaN, 60_000],
    ['a short retry delay keeps the back-off', 1, 5_000],
  ])('a 429 answer honours %s', (_name, retryAfter, wait) => {
    const gate = new RetryGate(() => 0);
    gate.fail('/p', new ServiceError('busy', { status: 429, retryAfter }));
    expect(blockedFor(gate, '/p')).toBe(wait);
  });

  it.each([
    ['a refusal (404)', new ServiceError('gone', { status: 404 }), false],
    ['a bad request (400)', new ServiceError('bad', { status: 400 }), false],
    ['an abort', new DOMException('stop', 'AbortError'), false],
    ['a time-out without status', new ServiceError('请求超时，请重试'), true],
    ['a server error', new ServiceError('down', { status: 500 }), true],
  ])('%s blocks: %s', (_name, error, blocks) => {
    const gate = new RetryGate(() => 0);
    gate.fail('/p', error);
    expect(gate.blocked('/p') === error).toBe(blocks);
  });

  it('unblocks on success and on clear with a matching predicate', () => {
    const gate = new RetryGate(() => 0);
    for (const key of ['/a', '/b', '/c']) gate.fail(key, unavailable());
    gate.success('/a');
    gate.clear((key) => key === '/b');
    expect(['/a', '/b', '/c'].map((key) => gate.blocked(key) !== undefined)).toEqual([false, false, true]);
    gate.clear();
    expect(gate.blocked('/c')).toBeUndefined();
  });

  it('keeps 128 rows, dropping the least recently failed', () => {
    const gate = new RetryGate(() => 0);
    for (let i = 0; i < GATE_ROWS; i += 1) gate.fail(`/k${i}`, unavailable());
    gate.fail('/k0', unavailable()); // now the newest row
    gate.fail('/extra', unavailable());
    expect(gate.blocked('/k0')).toBeDefined();
    expect(gate.blocked('/k1')).toBeUndefined();
    expect(gate.blocked('/k2')).toBeDefined();
  });
});
