// Candle lists from the service's "/klines". A first foreground attempt that fails for a passing
// reason (network, time-out, gateway) is tried once more with fewer bars and a shorter deadline.
import { request } from '../../core/api/serviceClient';
import { isAbortError } from '../../core/net/deadline';

export const FULL_LIMIT = 500;
export const RETRY_LIMIT = 250;
export const TAIL_LIMIT = 5;
export const FOREGROUND_TIMEOUT_MS = 15_000;
export const BACKGROUND_TIMEOUT_MS = 8_000;
export const RETRY_TIMEOUT_MS = 12_000;

export type FetchPriority = 'high' | 'low' | 'auto';

export interface FetchOptions {
  signal?: AbortSignal;
  background?: boolean;
  priority?: FetchPriority;
}

export interface KlinesQuery {
  symbol: string;
  interval: string;
  limit: number;
  before?: number;
}

export function klinesPath({ symbol, interval, limit, before }: KlinesQuery): string {
  const query = new URLSearchParams({ symbol, interval, limit: String(limit) });
  if (before !== undefined) query.set('before', String(before));
  return `/klines?${query.toString()}`;
}

const TRANSIENT_TEXT = /超时|网络|failed to fetch|fetch failed|network|connection|timeout/i;
const TRANSIENT_STATUSES = new Set([502, 503, 504]);

export function isTransientError(error: unknown): boolean {
  if (error === null || typeof error !== 'object') return false;
  const { status, message } = error as { status?: unknown; message?: unknown };
  if (status !== undefined && status !== null)
    return typeof status === 'number' && TRANSIENT_STATUSES.has(status);
  if (typeof message === 'string' && TRANSIENT_TEXT.test(message)) return true;
  // The network layer reports an unreachable host as a TypeError.
  return error instanceof TypeError;
}

// The service's answer, unchecked: the caller validates it.
export async function fetchKlines(
  symbol: string,
  interval: string,
  options: FetchOptions = {},
): Promise<unknown> {
  const { signal, background = false, priority } = options;
  try {
    return await request(klinesPath({ symbol, interval, limit: FULL_LIMIT }), {
      signal,
      priority,
      timeout: background ? BACKGROUND_TIMEOUT_MS : FOREGROUND_TIMEOUT_MS,
    });
  } catch (error) {
    const retry = !signal?.aborted && !isAbortError(error) && !background && isTransientError(error);
    if (!retry) throw error;
    return request(klinesPath({ symbol, interval, limit: RETRY_LIMIT }), {
      signal,
      priority,
      timeout: RETRY_TIMEOUT_MS,
    });
  }
}
