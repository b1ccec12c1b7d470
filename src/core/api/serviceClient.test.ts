import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const bridgeFetch = vi.fn();
vi.mock('../net/bridgeFetch', () => ({ bridgeFetch: (...args: unknown[]) => bridgeFetch(...args) }));

import {
  request,
  installServiceSession,
  setAdminSession,
  adminSessionTag,
  clearAdminSession,
} from './serviceClient';
import { ServiceError } from './serviceError';

function jsonResponse(status: number, body: unknown, headers: Record<string, string> = {}): Response {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  return new Response(text, { status, headers: { 'Content-Type': 'application/json', ...headers } });
}

function ndjsonResponse(lines: string[], status = 200): Response {
  const encoder = new TextEncoder();
  const stream = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const line of lines) controller.enqueue(encoder.encode(line));
      controller.close();
    },
  });
  return new Response(stream, { status, headers: { 'Content-Type': 'application/x-ndjson; charset=utf-8' } });
}

function sentHeaders(call = 0): Record<string, string> {
  return (bridgeFetch.mock.calls[call]?.[1] as { headers: Record<string, string> }).headers;
}

async function failure(promise: Promise<unknown>): Promise<ServiceError> {
  try {
    await promise;
  } catch (error) {
    return error as ServiceError;
  }
  throw new Error('expected a failure');
}

let signOuts = 0;
beforeEach(() => {
  bridgeFetch.mockReset();
  signOuts = 0;
  delete window.__qvPendingMutations;
  installServiceSession({
    restored: () => Promise.resolve(),
    currentToken: () => 'tok.en.value',
    signOutLocally: () => {
      signOuts += 1;
    },
  });
  clearAdminSession();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('headers', () => {
  it.each([
    ['GET', '/auth/me', { auth: true }, { Authorization: 'Bearer tok.en.value' }],
    ['GET', '/auth/me', {}, {}],
    ['POST', '/favorites', { body: { symbol: 'BTCUSDT' } }, { 'Content-Type': 'application/json' }],
    [
      'post',
      '/panjie/analyze',
      { body: {} },
      { 'Content-Type': 'application/json', 'X-QV-Client-Protocol': '1' },
    ],
    ['POST', '/panjie/ask', {}, { 'X-QV-Client-Protocol': '1' }],
    ['GET', '/panjie/ask', {}, {}],
    ['POST', '/panjie/analyze/x', {}, {}],
    ['GET', '/admin/users', {}, { 'X-QV-Admin-Client': 'native' }],
  ])('%s %s', async (method, path, options, expected) => {
    bridgeFetch.mockImplementation(() => Promise.resolve(jsonResponse(200, {})));
    await request(path, { method, ...options });
    expect(sentHeaders()).toEqual(expected);
    expect(bridgeFetch.mock.calls[0]?.[0]).toBe(`/api${path}`);
  });

  it('sends no Authorization for the session markers and waits for the restore', async () => {
    let finishRestore: () => void = () => {};
    const restore = new Promise<void>((resolve) => (finishRestore = resolve));
    let token = '';
    installServiceSession({
      restored: () => restore,
      currentToken: () => token,
      signOutLocally: () => {},
    });
    bridgeFetch.mockImplementation(() => Promise.resolve(jsonResponse(200, {})));
    const pending = request('/auth/me', { auth: true });
    await Promise.resolve();
    expect(bridgeFetch).not.toHaveBeenCalled();
    token = 'restored.token.x';
    finishRestore();
    await pending;
    expect(sentHeaders().Authorization).toBe('Bearer restored.token.x');

    for (const marker of ['native-session-v1', 'cookie-session-v1']) {
      token = marker;
      bridgeFetch.mockClear();
      await request('/auth/me', { auth: true });
      expect(sentHeaders().Authorization).toBeUndefined();
    }
  });

  it('carries the administrator session until it is cleared', async () => {
    bridgeFetch.mockImplementation(() => Promise.resolve(jsonResponse(200, {})));
    setAdminSession({ admin_token: 'adm', session_tag: 'tag-1' });
    expect(adminSessionTag()).toBe('tag-1');
    await request('/admin/users');
    expect(sentHeaders()['X-QV-Admin-Session']).toBe('adm');
    setAdminSession({ admin_token: null });
    expect(adminSessionTag()).toBe('');
    await request('/admin/users');
    expect(sentHeaders(1)['X-QV-Admin-Session']).toBeUndefined();
  });
});

describe('pending writes', () => {
  it('counts a write while it runs and after success or failure returns to 0', async () => {
    let release: (r: Response) => void = () => {};
    bridgeFetch.mockReturnValue(new Promise<Response>((resolve) => (release = resolve)));
    const write = request('/favorites', { method: 'POST', body: {} });
    await vi.waitFor(() => expect(window.__qvPendingMutations).toBe(1));
    release(jsonResponse(500, { detail: 'x' }));
    await expect(write).rejects.toBeInstanceOf(ServiceError);
    expect(window.__qvPendingMutations).toBe(0);

    bridgeFetch.mockImplementation(() => Promise.resolve(jsonResponse(200, { ok: true })));
    await request('/favorites', { method: 'delete' });
    await request('/symbols');
    expect(window.__qvPendingMutations).toBe(0);
  });
});

describe('failures', () => {
  it.each([
    [502, 'not json', {}, { message: 'HTTP 502', status: 502 }],
    [400, { detail: '流派不存在' }, {}, { message: '视角不存在', status: 400 }],
    [403, { detail: { message: '禁止', code: 'X' } }, {}, { message: '禁止', status: 403, code: 'X' }],
    [
      429,
      { detail: { code: 'RATE' } },
      { 'Retry-After': '0' },
      { message: '操作太频繁，稍后再试', retryAfter: 1 },
    ],
    [429, {}, {}, { message: '操作太频繁，稍后再试', status: 429, retryAfter: 60 }],
    [429, { detail: { retry_after: 17 } }, {}, { retryAfter: 17 }],
    [429, {}, { 'Retry-After': 'soon' }, { retryAfter: Number.NaN }],
    [302, '', { Location: '/elsewhere' }, { message: 'HTTP 302', status: 302 }],
  ])('status %s', async (status, body, headers, expected) => {
    bridgeFetch.mockImplementation(() => Promise.resolve(jsonResponse(status, body, headers)));
    const error = await failure(request('/auth/login', { method: 'POST', body: {} }));
    expect(error).toBeInstanceOf(ServiceError);
    expect(error).toMatchObject(expected);
  });

  it('signs out on 401 only for authorised requests, in-band too', async () => {
    bridgeFetch.mockImplementation(() => Promise.resolve(jsonResponse(401, { detail: '登录已过期' })));
    await failure(request('/auth/login', { method: 'POST', body: {} }));
    expect(signOuts).toBe(0);
    expect(await failure(request('/auth/me', { auth: true }))).toMatchObject({
      message: '登录已过期',
      status: 401,
    });
    expect(signOuts).toBe(1);

    bridgeFetch.mockImplementation(() =>
      Promise.resolve(jsonResponse(200, { _qv_error: true, status: 401, detail: { code: 'AUTH' } })),
    );
    expect(await failure(request('/panjie/history', { auth: true }))).toMatchObject({
      message: '本次解盘未完成，请重试',
      status: 401,
      code: 'AUTH',
    });
    expect(signOuts).toBe(2);
  });

  it('locks the administration only outside its security pages', async () => {
    const locked = vi.fn();
    window.addEventListener('qv:admin-locked', locked);
    setAdminSession({ admin_token: 'adm' });
    bridgeFetch.mockImplementation(() =>
      Promise.resolve(jsonResponse(403, { detail: { code: 'ADMIN_LOCKED' } })),
    );
    await failure(request('/admin/security/status'));
    expect(locked).not.toHaveBeenCalled();
    await failure(request('/admin/users'));
    expect(locked).toHaveBeenCalledTimes(1);
    bridgeFetch.mockClear();
    await failure(request('/admin/users'));
    expect(sentHeaders()['X-QV-Admin-Session']).toBeUndefined();
    window.removeEventListener('qv:admin-locked', locked);
  });

  it('passes transport errors on unchanged and logs them', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    bridgeFetch.mockRejectedValue(new Error('Connection refused'));
    expect((await failure(request('/symbols'))).message).toBe('Connection refused');
    expect(warn).toHaveBeenCalledWith('[api] 请求失败', 'GET', '/symbols', 'Connection refused');
  });

  it('treats an unreadable success body as a service fault', async () => {
    bridgeFetch.mockImplementation(() => Promise.resolve(jsonResponse(200, '{"half":')));
    const error = await failure(request('/symbols'));
    expect(error).toMatchObject({ message: '服务器返回异常，请稍后重试' });
    expect(error.status).toBeUndefined();
  });
});

describe('deadline and cancellation', () => {
  function hangingFetch() {
    bridgeFetch.mockImplementation(
      (_url: string, init: { signal: AbortSignal }) =>
        new Promise((_resolve, reject) =>
          init.signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))),
        ),
    );
  }

  it('times out with its own message', async () => {
    vi.useFakeTimers();
    hangingFetch();
    const pending = failure(request('/symbols', { timeout: 1000 }));
    await vi.advanceTimersByTimeAsync(1000);
    const error = await pending;
    expect(error).toMatchObject({ message: '请求超时，请重试' });
    expect(error.status).toBeUndefined();
  });

  it("keeps the caller's abort an abort error", async () => {
    hangingFetch();
    const controller = new AbortController();
    const pending = failure(request('/symbols', { signal: controller.signal }));
    await vi.waitFor(() => expect(bridgeFetch).toHaveBeenCalled());
    controller.abort();
    const error = await pending;
    expect(error.name).toBe('AbortError');
  });
});

describe('streamed answers', () => {
  it('reports progress and deltas and answers the normalised result', async () => {
    bridgeFetch.mockImplementation(() =>
      Promise.resolve(
        ndjsonResponse([
          '{"type":"progress","phase":"preparing"}\n\n{"type":"answer_',
          'delta","text":"盘解中"}\n',
          '{"type":"result","data":{"answer":"流派视角","request_id":"流派-1"}}\n{"type":"progress"}',
        ]),
      ),
    );
    const progress = vi.fn();
    const delta = vi.fn();
    const result = await request('/panjie/ask', {
      method: 'POST',
      body: {},
      onProgress: progress,
      onDelta: delta,
    });
    expect(result).toEqual({ answer: '分析视角', request_id: '流派-1' });
    expect(progress).toHaveBeenCalledTimes(1);
    expect(delta).toHaveBeenCalledWith({ text: '盘解中', replace: true });
  });

  function brokenResponse(lines: string[]): Response {
    const encoder = new TextEncoder();
    const stream = new ReadableStream<Uint8Array>({
      start(controller) {
        for (const line of lines) controller.enqueue(encoder.encode(line));
        controller.error(new TypeError('connection reset'));
      },
    });
    return new Response(stream, { status: 200, headers: { 'Content-Type': 'application/x-ndjson' } });
  }

  it.each([
    ['ends without a result', () => ndjsonResponse(['{"type":"progress","phase":"preparing"}\n'])],
    ['has an unparsable line', () => ndjsonResponse(['{"type":"progress"\n{"type":"result","data":1}\n'])],
    ['breaks off', () => brokenResponse(['{"type":"progress","phase":"preparing"}\n', '{"type":"res'])],
    [
      'holds more than 4,000,000 characters without a line feed',
      () => ndjsonResponse(['x'.repeat(4_000_001)]),
    ],
  ])('fails as a service fault without a status when it %s', async (_name, response) => {
    bridgeFetch.mockResolvedValue(response());
    const error = await failure(request('/panjie/ask', { method: 'POST' }));
    expect(error).toBeInstanceOf(ServiceError);
    expect(error).toMatchObject({ message: '服务器返回异常，请稍后重试' });
    expect(error.status).toBeUndefined();
  });

  it('reads up to the limit when the line feed comes in the same piece', async () => {
    const padding = ' '.repeat(3_999_000);
    bridgeFetch.mockResolvedValue(ndjsonResponse([`${padding}\n{"type":"result","data":{"answer":"ok"}}\n`]));
    expect(await request('/panjie/ask', { method: 'POST' })).toEqual({ answer: 'ok' });
  });

  it("passes a failure's stream records to no callback and reports its status", async () => {
    bridgeFetch.mockResolvedValue(
      ndjsonResponse(['{"type":"progress","phase":"preparing"}\n{"type":"answer_delta","text":"x"}\n'], 502),
    );
    const progress = vi.fn();
    const delta = vi.fn();
    const error = await failure(
      request('/panjie/ask', { method: 'POST', onProgress: progress, onDelta: delta }),
    );
    expect(error).toMatchObject({ message: 'HTTP 502', status: 502 });
    expect(progress).not.toHaveBeenCalled();
    expect(delta).not.toHaveBeenCalled();
  });

  it('takes a result in the last line without a line feed', async () => {
    bridgeFetch.mockResolvedValue(ndjsonResponse(['{"type":"result","data":{"answer":"ok"}}']));
    expect(await request('/panjie/ask', { method: 'POST' })).toEqual({ answer: 'ok' });
  });
});
