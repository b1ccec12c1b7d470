import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ServiceError } from '../../core/api/serviceError';

const request = vi.fn();
vi.mock('../../core/api/serviceClient', () => ({ request: (...args: unknown[]) => request(...args) }));

import { fetchKlines, isTransientError } from './fetchKlines';

function sent(call: number): { path: string; timeout: number } {
  const [path, options] = request.mock.calls[call] as [string, { timeout: number }];
  return { path, timeout: options.timeout };
}

const abortError = () => new DOMException('aborted', 'AbortError');

beforeEach(() => request.mockReset());

describe('isTransientError', () => {
  it.each<[string, unknown, boolean]>([
    ['a time-out of the service client', new ServiceError('请求超时，请重试'), true],
    ['a bridge failure', new Error('网络桥请求失败'), true],
    ['Failed to fetch', new TypeError('Failed to fetch'), true],
    ['an unnamed network type error', new TypeError('Load failed'), true],
    ['connection reset', new Error('Connection reset by peer'), true],
    ['502', new ServiceError('HTTP 502', { status: 502 }), true],
    ['503', new ServiceError('服务维护中', { status: 503 }), true],
    ['504 with a network text', new ServiceError('network timeout', { status: 504 }), true],
    ['500', new ServiceError('HTTP 500', { status: 500 }), false],
    ['400 whose text says network', new ServiceError('network', { status: 400 }), false],
    ['429', new ServiceError('操作太频繁，稍后再试', { status: 429 }), false],
    ['a bad body', new ServiceError('服务器返回异常，请稍后重试'), false],
    ['a plain error', new Error('boom'), false],
    ['not an error', 'timeout', false],
  ])('%s → %s', (_name, error, transient) => {
    expect(isTransientError(error)).toBe(transient);
  });
});

describe('fetchKlines', () => {
  it('asks for 500 bars with the foreground deadline', async () => {
    request.mockResolvedValueOnce([]);
    await fetchKlines('BTCUSDT', '15m', { priority: 'high' });
    expect(request).toHaveBeenCalledTimes(1);
    expect(sent(0)).toEqual({ path: '/klines?symbol=BTCUSDT&interval=15m&limit=500', timeout: 15_000 });
  });

  it.each([
    ['a network error', new TypeError('Failed to fetch')],
    ['a time-out', new ServiceError('请求超时，请重试')],
    ['a 503', new ServiceError('HTTP 503', { status: 503 })],
  ])('retries once with 250 bars after %s', async (_name, error) => {
    const answer = [{ time: 1 }];
    request.mockRejectedValueOnce(error).mockResolvedValueOnce(answer);
    await expect(fetchKlines('ETHUSDT', '1h')).resolves.toBe(answer);
    expect(request).toHaveBeenCalledTimes(2);
    expect(sent(1)).toEqual({ path: '/klines?symbol=ETHUSDT&interval=1h&limit=250', timeout: 12_000 });
  });

  it('passes on the failure of the retry without a third attempt', async () => {
    const second = new ServiceError('HTTP 502', { status: 502 });
    request.mockRejectedValueOnce(new TypeError('Failed to fetch')).mockRejectedValueOnce(second);
    await expect(fetchKlines('ETHUSDT', '1h')).rejects.toBe(second);
    expect(request).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['a 400', {}, () => new ServiceError('不支持的K线周期', { status: 400 })],
    ['a background call', { background: true }, () => new TypeError('Failed to fetch')],
    ['an abort error', {}, abortError],
  ])('does not retry %s', async (_name, options, error) => {
    const failure = error();
    request.mockRejectedValueOnce(failure);
    await expect(fetchKlines('BTCUSDT', '15m', options)).rejects.toBe(failure);
    expect(request).toHaveBeenCalledTimes(1);
  });

  it('does not retry when the caller aborted, whatever the error says', async () => {
    const controller = new AbortController();
    request.mockImplementationOnce(() => {
      controller.abort();
      return Promise.reject(new ServiceError('请求超时，请重试'));
    });
    await expect(fetchKlines('BTCUSDT', '15m', { signal: controller.signal })).rejects.toThrow('请求超时');
    expect(request).toHaveBeenCalledTimes(1);
  });

  it('gives background calls the shorter deadline', async () => {
    request.mockResolvedValueOnce([]);
    await fetchKlines('BTCUSDT', '4h', { background: true, priority: 'low' });
    expect(sent(0).timeout).toBe(8_000);
  });
});
