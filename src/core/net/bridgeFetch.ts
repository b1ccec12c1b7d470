// Service requests through the host's HTTP fetch bridge. Only "/api/" paths of the service origin are
// sent, and redirects are answers, never followed.
import type { HttpBridgeInit } from './httpBridge';
import { serviceOrigin } from './serviceOrigin';
import { lazyChunk } from '../lazyChunk';

export const UNSUPPORTED_PATH_MESSAGE = '请求地址不支持';

export interface BridgeFetchInit {
  method?: string;
  headers?: HeadersInit;
  body?: string | null;
  signal?: AbortSignal | null;
  priority?: 'high' | 'low' | 'auto';
}

const loadBridge = lazyChunk(() => import('./httpBridge'));

export async function bridgeFetch(path: string, init: BridgeFetchInit = {}): Promise<Response> {
  // Refused before anything is loaded or sent; the host's scope would refuse it too.
  if (typeof path !== 'string' || !path.startsWith('/api/')) throw new Error(UNSUPPORTED_PATH_MESSAGE);
  const [{ httpFetch }, origin] = await Promise.all([loadBridge(), serviceOrigin()]);
  const request: HttpBridgeInit = {
    method: init.method,
    headers: init.headers,
    body: init.body,
    signal: init.signal,
    priority: init.priority,
    maxRedirections: 0,
  };
  return httpFetch(origin + path, request);
}
