import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HttpBridgeInit } from './httpBridge';

const httpFetch = vi.fn<(url: string, init: HttpBridgeInit) => Promise<Response>>();
const loaded = vi.fn();
const callNative = vi.fn<(name: string) => Promise<unknown>>();
vi.mock('../desktop/native', () => ({ callNative: (name: string) => callNative(name) }));

describe('bridgeFetch', () => {
  beforeEach(() => {
    vi.resetModules();
    // Registered afresh for each test, so the factory runs when (and only when) the bridge loads.
    vi.doMock('./httpBridge', () => {
      loaded();
      return { httpFetch: (url: string, init: HttpBridgeInit) => httpFetch(url, init) };
    });
    httpFetch.mockReset().mockResolvedValue(new Response('{}', { status: 200 }));
    callNative.mockReset().mockResolvedValue('https://127.0.0.1:8443');
    loaded.mockReset();
  });
  afterEach(() => vi.restoreAllMocks());

  it.each([
    '/admin',
    '/api',
    '/apix/y',
    '/API/x',
    'api/x',
    '',
    'https://127.0.0.1:8443/api/x',
    '//evil/api/x',
  ])('refuses %j at once without loading the bridge or asking the host', async (path) => {
    const { bridgeFetch, UNSUPPORTED_PATH_MESSAGE } = await import('./bridgeFetch');
    await expect(bridgeFetch(path)).rejects.toThrow(UNSUPPORTED_PATH_MESSAGE);
    expect(UNSUPPORTED_PATH_MESSAGE).toBe('请求地址不支持');
    expect(loaded).not.toHaveBeenCalled();
    expect(callNative).not.toHaveBeenCalled();
    expect(httpFetch).not.toHaveBeenCalled();
  });

  it('sends an /api/ path to the service origin with the init and no redirects', async () => {
    const { bridgeFetch } = await import('./bridgeFetch');
    const signal = new AbortController().signal;
    await bridgeFetch('/api/klines?symbol=BTCUSDT', {
      method: 'POST',
      headers: { 'X-QV-Client-Protocol': '1' },
      body: '{"a":1}',
      signal,
      priority: 'high',
    });
    expect(callNative).toHaveBeenCalledWith('service_origin');
    expect(httpFetch).toHaveBeenCalledWith('https://127.0.0.1:8443/api/klines?symbol=BTCUSDT', {
      method: 'POST',
      headers: { 'X-QV-Client-Protocol': '1' },
      body: '{"a":1}',
      signal,
      priority: 'high',
      maxRedirections: 0,
    });
  });

  it('asks the host for the origin once and loads the bridge once', async () => {
    const { bridgeFetch } = await import('./bridgeFetch');
    await Promise.all([bridgeFetch('/api/a'), bridgeFetch('/api/b')]);
    await bridgeFetch('/api/c');
    expect(callNative).toHaveBeenCalledTimes(1);
    expect(loaded).toHaveBeenCalledTimes(1);
    expect(httpFetch).toHaveBeenCalledTimes(3);
  });

  it('passes the bridge failure on unchanged, and asks again for an origin it could not get', async () => {
    const { bridgeFetch } = await import('./bridgeFetch');
    callNative.mockRejectedValueOnce('未知命令：service_origin');
    await expect(bridgeFetch('/api/a')).rejects.toThrow('未知命令：service_origin');
    const transport = new Error('Could not connect to 127.0.0.1: Connection refused');
    httpFetch.mockRejectedValueOnce(transport);
    await expect(bridgeFetch('/api/a')).rejects.toBe(transport);
    expect(callNative).toHaveBeenCalledTimes(2);
  });
});
