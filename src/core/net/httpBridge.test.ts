import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BAD_ANSWER_MESSAGE, BRIDGE_ROUTE, httpFetch, type ResponseMeta } from './httpBridge';

const callNative = vi.fn<(name: string, args: Record<string, unknown>) => Promise<unknown>>();
vi.mock('../desktop/native', () => ({
  callNative: (name: string, args: Record<string, unknown>) => callNative(name, args),
}));

const encoder = new TextEncoder();
const URL_IN_SCOPE = 'https://127.0.0.1:8443/api/x';

// The carrier's body as the web view would deliver it, counting how often it was pulled.
function carrierBody(chunks: string[]) {
  const state = { pulls: 0, cancelled: false };
  let next = 0;
  const stream = new ReadableStream<Uint8Array>(
    {
      pull(controller) {
        state.pulls += 1;
        const chunk = chunks[next++];
        if (chunk === undefined) controller.close();
        else controller.enqueue(encoder.encode(chunk));
      },
      cancel() {
        state.cancelled = true;
      },
    },
    { highWaterMark: 0 },
  );
  return { stream, state };
}

function answer(meta: Partial<ResponseMeta>, chunks: string[] = []) {
  const body = carrierBody(chunks);
  const full: ResponseMeta = { id: 'x', status: 200, statusText: 'OK', headers: [], window: 16, ...meta };
  const response = new Response(body.stream, { headers: { 'X-QV-Bridge-Response': JSON.stringify(full) } });
  return { response, state: body.state };
}

function bodyOf(response: Response): ReadableStream<Uint8Array> {
  if (!response.body) throw new Error('the response has no body');
  return response.body;
}

describe('httpFetch', () => {
  const fetchMock = vi.fn<(input: RequestInfo | URL, init?: RequestInit) => Promise<Response>>();
  beforeEach(() => {
    fetchMock.mockReset();
    callNative.mockReset().mockResolvedValue(null);
    vi.stubGlobal('fetch', fetchMock);
  });
  afterEach(() => vi.unstubAllGlobals());

  function sentDescription(): Record<string, unknown> {
    const [input, init] = fetchMock.mock.calls[0] ?? [];
    expect(input).toBe(BRIDGE_ROUTE);
    expect(init?.method).toBe('POST');
    expect(new Headers(init?.headers).get('X-QV-Bridge')).toBe('1');
    return JSON.parse(String(init?.body)) as Record<string, unknown>;
  }

  it('describes the request to the host: url, method, headers as pairs, body and priority', async () => {
    fetchMock.mockResolvedValue(answer({}).response);
    await httpFetch(URL_IN_SCOPE, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer t' },
      body: '{"a":1}',
      priority: 'low',
      maxRedirections: 0,
    });
    const description = sentDescription();
    expect(description).toMatchObject({
      url: URL_IN_SCOPE,
      method: 'POST',
      headers: [
        ['authorization', 'Bearer t'],
        ['content-type', 'application/json'],
      ],
      body: '{"a":1}',
      priority: 'low',
    });
    expect(description.id).toMatch(/^[A-Za-z0-9_-]{1,64}$/);
  });

  it.each([
    { status: 200, statusText: 'OK', ok: true, text: '{"n":1}' },
    { status: 302, statusText: 'Found', ok: false, text: '' },
    { status: 429, statusText: 'Too Many Requests', ok: false, text: '{"detail":"slow"}' },
    { status: 502, statusText: 'Bad Gateway', ok: false, text: 'upstream' },
  ])(
    'answers the service status $status as a standard response',
    async ({ status, statusText, ok, text }) => {
      fetchMock.mockResolvedValue(
        answer(
          {
            status,
            statusText,
            headers: [
              ['Content-Type', 'application/json'],
              ['Location', '/api/elsewhere'],
              ['X-Multi', 'a'],
              ['X-Multi', 'b'],
            ],
          },
          text ? [text] : [],
        ).response,
      );
      const response = await httpFetch(URL_IN_SCOPE);
      expect(response.status).toBe(status);
      expect(response.statusText).toBe(statusText);
      expect(response.ok).toBe(ok);
      expect(response.headers.get('content-type')).toBe('application/json');
      expect(response.headers.get('location')).toBe('/api/elsewhere');
      expect(response.headers.get('x-multi')).toBe('a, b');
      expect(await response.text()).toBe(text);
    },
  );

  it('reads JSON and has no body for statuses and methods without one', async () => {
    fetchMock.mockResolvedValueOnce(answer({}, ['{"items":', '[1,2]}']).response);
    expect(await (await httpFetch(URL_IN_SCOPE)).json()).toEqual({ items: [1, 2] });

    const empty = answer({ status: 204, statusText: 'No Content' });
    fetchMock.mockResolvedValueOnce(empty.response);
    expect((await httpFetch(URL_IN_SCOPE)).body).toBeNull();
    expect(empty.state.cancelled).toBe(true);

    fetchMock.mockResolvedValueOnce(answer({}).response);
    expect((await httpFetch(URL_IN_SCOPE, { method: 'HEAD' })).body).toBeNull();
  });

  it('hands chunks over in order, reads nothing ahead and grants credit as the page consumes', async () => {
    // Window 16: credit goes back in steps of at least a quarter of it.
    const carrier = answer({ window: 16 }, ['abc', 'def', 'ghi']);
    fetchMock.mockResolvedValue(carrier.response);
    const response = await httpFetch(URL_IN_SCOPE);
    const reader = bodyOf(response).getReader();
    const decoder = new TextDecoder();
    expect(carrier.state.pulls).toBeLessThanOrEqual(1);

    expect(decoder.decode((await reader.read()).value)).toBe('abc');
    expect(callNative).not.toHaveBeenCalledWith('http_body_credit', expect.anything());
    expect(decoder.decode((await reader.read()).value)).toBe('def');
    expect(callNative).toHaveBeenCalledWith('http_body_credit', { id: sentDescription().id, bytes: 6 });
    const pullsAfterTwo = carrier.state.pulls;
    await Promise.resolve();
    expect(carrier.state.pulls).toBe(pullsAfterTwo); // no read-ahead while the page waits
    expect(decoder.decode((await reader.read()).value)).toBe('ghi');
    expect((await reader.read()).done).toBe(true);
  });

  it('cancels the request in the host when the page cancels the body', async () => {
    const carrier = answer({}, ['abc', 'def']);
    fetchMock.mockResolvedValue(carrier.response);
    const response = await httpFetch(URL_IN_SCOPE);
    const reader = bodyOf(response).getReader();
    await reader.read();
    await reader.cancel();
    expect(carrier.state.cancelled).toBe(true);
    expect(callNative).toHaveBeenCalledWith('http_cancel', { id: sentDescription().id });
  });

  it('does not send when the signal is already aborted, and cancels in the host when it aborts later', async () => {
    const early = new AbortController();
    early.abort();
    await expect(httpFetch(URL_IN_SCOPE, { signal: early.signal })).rejects.toMatchObject({
      name: 'AbortError',
    });
    expect(fetchMock).not.toHaveBeenCalled();

    const late = new AbortController();
    fetchMock.mockImplementation(
      (_input, init) =>
        new Promise((_resolve, reject) =>
          init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))),
        ),
    );
    const pending = httpFetch(URL_IN_SCOPE, { signal: late.signal });
    await Promise.resolve();
    late.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    const id = sentDescription().id;
    expect(callNative).toHaveBeenCalledWith('http_cancel', { id });
  });

  it("rejects with the host's error text", async () => {
    fetchMock.mockResolvedValue(
      new Response(JSON.stringify({ error: '网络桥拒绝：请求地址不在允许范围内' }), {
        status: 502,
        headers: { 'X-QV-Bridge-Error': '1' },
      }),
    );
    await expect(httpFetch('https://127.0.0.1:8443/admin')).rejects.toThrow(
      '网络桥拒绝：请求地址不在允许范围内',
    );
  });

  it.each([
    'not json',
    JSON.stringify({ id: 'x', status: 200, statusText: 'OK', headers: [['a']], window: 16 }),
    JSON.stringify({ id: 'x', status: 200, statusText: 'OK', headers: [], window: 0 }),
    JSON.stringify({ id: 'x', status: 99, statusText: 'OK', headers: [], window: 16 }),
    JSON.stringify({ id: 'x', status: 600, statusText: 'OK', headers: [], window: 16 }),
  ])('refuses a malformed answer description %s and gives the request up', async (meta) => {
    const body = carrierBody(['x']);
    fetchMock.mockResolvedValue(new Response(body.stream, { headers: { 'X-QV-Bridge-Response': meta } }));
    await expect(httpFetch(URL_IN_SCOPE)).rejects.toThrow(BAD_ANSWER_MESSAGE);
    expect(callNative).toHaveBeenCalledWith('http_cancel', expect.anything());
  });
});
