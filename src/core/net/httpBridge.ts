// The HTTP fetch bridge module (loaded on first use): a request travels to the host as a POST of
// its description to the embedded origin's bridge route; the answer carries the service's status
// and headers (X-QV-Bridge-Response) and streams the service's body as it arrives. The page grants
// the host more body as it consumes it, so a reader that stops makes the host stop reading.
import { callNative } from '../desktop/native';
import { abortError } from './deadline';

export const BRIDGE_ROUTE = '/__qv/http';
export const BAD_ANSWER_MESSAGE = '网络桥应答无效';
const FALLBACK_ERROR_MESSAGE = '网络桥请求失败';

export interface HttpBridgeInit {
  method?: string;
  headers?: HeadersInit;
  body?: string | null;
  signal?: AbortSignal | null;
  priority?: 'high' | 'low' | 'auto';
  // Redirects are never followed: a 3xx answer reaches the caller as it is. Only 0 is accepted.
  maxRedirections?: 0;
}

export interface ResponseMeta {
  id: string;
  status: number;
  statusText: string;
  headers: Array<[string, string]>;
  window: number;
}

export interface BodyHooks {
  credit(bytes: number): void; // the page consumed that many more bytes
  cancel(): void; // the page gave the body up
  settled(): void; // the body ended one way or another
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);
const REASON_PHRASE = /^[\t\x20-\x7e\x80-\xff]*$/;

let counter = 0;
function newRequestId(): string {
  counter += 1;
  const random =
    typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
      ? crypto.randomUUID()
      : Math.random().toString(36).slice(2);
  return `${random}-${counter}`;
}

// Reads the host's description of the service's answer; anything malformed is refused.
export function parseMeta(text: string | null): ResponseMeta {
  let value: unknown;
  try {
    value = JSON.parse(text ?? '');
  } catch {
    throw new Error(BAD_ANSWER_MESSAGE);
  }
  const meta = value as Partial<ResponseMeta> | null;
  const valid =
    meta !== null &&
    typeof meta === 'object' &&
    typeof meta.id === 'string' &&
    Number.isInteger(meta.status) &&
    typeof meta.statusText === 'string' &&
    Array.isArray(meta.headers) &&
    meta.headers.every(
      (pair) =>
        Array.isArray(pair) &&
        pair.length === 2 &&
        typeof pair[0] === 'string' &&
        typeof pair[1] === 'string',
    ) &&
    typeof meta.window === 'number' &&
    meta.window > 0;
  if (!valid) throw new Error(BAD_ANSWER_MESSAGE);
  return meta as ResponseMeta;
}

const abandoned =
  typeof FinalizationRegistry === 'function'
    ? new FinalizationRegistry<() => void>((cancel) => cancel())
    : null;

// A body that hands the page what the host delivered, and grants the host more as it is consumed.
// With a high-water mark of 0 nothing is read ahead of the consumer.
function creditedBody(
  source: ReadableStream<Uint8Array>,
  window: number,
  hooks: BodyHooks,
): ReadableStream<Uint8Array> {
  const reader = source.getReader();
  const step = Math.max(1, Math.floor(window / 4));
  let unacknowledged = 0;
  const finish = () => {
    abandoned?.unregister(underlying);
    hooks.settled();
  };
  const underlying: UnderlyingDefaultSource<Uint8Array> = {
    async pull(controller) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch (error) {
        finish();
        controller.error(error);
        return;
      }
      if (chunk.done) {
        finish();
        controller.close();
        return;
      }
      controller.enqueue(chunk.value);
      unacknowledged += chunk.value.byteLength;
      if (unacknowledged >= step) {
        hooks.credit(unacknowledged);
        unacknowledged = 0;
      }
    },
    cancel(reason) {
      finish();
      hooks.cancel();
      return reader.cancel(reason);
    },
  };
  // A body dropped unread would hold its connection in the host: give it up when it is collected.
  abandoned?.register(underlying, hooks.cancel, underlying);
  return new ReadableStream(underlying, { highWaterMark: 0 });
}

// Builds the standard response the caller sees from the host's description and the carried body.
export function adaptResponse(
  meta: ResponseMeta,
  body: ReadableStream<Uint8Array> | null,
  hooks: BodyHooks,
  method = 'GET',
): Response {
  if (meta.status < 200 || meta.status > 599) {
    void body?.cancel();
    hooks.cancel();
    hooks.settled();
    throw new Error(BAD_ANSWER_MESSAGE);
  }
  const headers = new Headers();
  for (const [name, value] of meta.headers) {
    try {
      headers.append(name, value);
    } catch {
      // A header the page's Headers cannot hold is left out rather than failing the answer.
    }
  }
  const statusText = REASON_PHRASE.test(meta.statusText) ? meta.statusText : '';
  const hasBody = body !== null && !NULL_BODY_STATUSES.has(meta.status) && method.toUpperCase() !== 'HEAD';
  if (!hasBody) {
    void body?.cancel();
    hooks.settled();
  }
  return new Response(hasBody ? creditedBody(body, meta.window, hooks) : null, {
    status: meta.status,
    statusText,
    headers,
  });
}

async function bridgeErrorText(carrier: Response): Promise<string> {
  try {
    const value = (await carrier.json()) as { error?: unknown } | null;
    if (value && typeof value.error === 'string') return value.error;
  } catch {
    // fall through
  }
  return FALLBACK_ERROR_MESSAGE;
}

function tell(name: string, args: Record<string, unknown>): void {
  callNative(name, args).catch(() => {
    // The request may be gone already; there is nothing left to release.
  });
}

export async function httpFetch(url: string, init: HttpBridgeInit = {}): Promise<Response> {
  const signal = init.signal ?? null;
  if (signal?.aborted) throw abortError(signal);
  const id = newRequestId();
  const method = init.method ?? 'GET';
  const description = {
    id,
    url,
    method,
    headers: [...new Headers(init.headers ?? {}).entries()],
    body: init.body ?? null,
    priority: init.priority ?? 'auto',
  };
  const cancel = () => tell('http_cancel', { id });
  // Aborting ends the carrier load (which cancels the host's body); the explicit cancel also ends a
  // request that is still waiting for the service's answer.
  signal?.addEventListener('abort', cancel, { once: true });
  const settled = () => signal?.removeEventListener('abort', cancel);

  let carrier: Response;
  try {
    carrier = await fetch(BRIDGE_ROUTE, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-QV-Bridge': '1' },
      body: JSON.stringify(description),
      signal,
      cache: 'no-store',
    });
  } catch (error) {
    settled();
    if (signal?.aborted) throw abortError(signal);
    throw error;
  }
  const metaText = carrier.headers.get('X-QV-Bridge-Response');
  if (metaText === null) {
    settled();
    throw new Error(await bridgeErrorText(carrier));
  }
  let meta: ResponseMeta;
  try {
    meta = parseMeta(metaText);
  } catch (error) {
    settled();
    void carrier.body?.cancel();
    cancel();
    throw error;
  }
  return adaptResponse(
    meta,
    carrier.body,
    { credit: (bytes) => tell('http_body_credit', { id, bytes }), cancel, settled },
    method,
  );
}
