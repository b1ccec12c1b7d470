// The single way the interface calls the service's JSON API.
import { bridgeFetch } from '../net/bridgeFetch';
import { DeadlineError, isAbortError, withDeadline } from '../net/deadline';
import { dispatchAppEvent } from '../appEvents';
import { normaliseServiceText } from './normaliseServiceText';
import { readServiceBody, type DeltaUpdate, type ProgressRecord } from './responseReader';
import {
  BAD_BODY_MESSAGE,
  INBAND_FAILURE_MESSAGE,
  RATE_LIMITED_MESSAGE,
  ServiceError,
  TIMEOUT_MESSAGE,
} from './serviceError';

export interface RequestOptions {
  method?: string;
  body?: unknown;
  auth?: boolean;
  timeout?: number;
  signal?: AbortSignal;
  priority?: 'high' | 'low' | 'auto';
  onProgress?: (record: ProgressRecord) => void;
  onDelta?: (update: DeltaUpdate) => void;
}

// What the session manager lends the client; installed once it exists.
export interface ServiceSession {
  restored(): Promise<void>;
  currentToken(): string;
  signOutLocally(): void;
}

declare global {
  interface Window {
    __qvPendingMutations?: number;
  }
}

export const DEFAULT_TIMEOUT_MS = 20_000;
export const CLIENT_PROTOCOL = '1';
const SESSION_MARKERS = new Set(['native-session-v1', 'cookie-session-v1']);
const PROTOCOL_PATHS = new Set(['/panjie/analyze', '/panjie/ask']);
const ADMIN_LOCK_CODES = new Set(['ADMIN_LOCKED', 'ADMIN_SETUP_REQUIRED']);

let session: ServiceSession = {
  restored: () => Promise.resolve(),
  currentToken: () => '',
  signOutLocally: () => {},
};
let adminSession = '';
let adminTag = '';

export function installServiceSession(value: ServiceSession): void {
  session = value;
}

export function setAdminSession(record: { admin_token?: unknown; session_tag?: unknown }): void {
  if ('admin_token' in record) {
    adminSession = typeof record.admin_token === 'string' ? record.admin_token : '';
  }
  adminTag = typeof record.session_tag === 'string' ? record.session_tag : '';
}

export function adminSessionTag(): string {
  return adminTag;
}

export function clearAdminSession(): void {
  adminSession = '';
  adminTag = '';
}

function changePendingMutations(delta: number): void {
  window.__qvPendingMutations = Math.max(0, (window.__qvPendingMutations ?? 0) + delta);
}

function usableToken(token: string): boolean {
  return token !== '' && !SESSION_MARKERS.has(token);
}

async function buildHeaders(
  path: string,
  method: string,
  options: RequestOptions,
): Promise<Record<string, string>> {
  const headers: Record<string, string> = {};
  if (options.body !== undefined) headers['Content-Type'] = 'application/json';
  if (options.auth) {
    await session.restored();
    const token = session.currentToken();
    if (usableToken(token)) headers.Authorization = `Bearer ${token}`;
  }
  if (path.startsWith('/admin/')) {
    headers['X-QV-Admin-Client'] = 'native';
    if (adminSession) headers['X-QV-Admin-Session'] = adminSession;
  }
  if (method === 'POST' && PROTOCOL_PATHS.has(path)) headers['X-QV-Client-Protocol'] = CLIENT_PROTOCOL;
  return headers;
}

interface Detail {
  message?: string;
  code?: string;
  retryAfter?: number;
}

function readDetail(body: unknown): Detail {
  if (body === null || typeof body !== 'object') return {};
  const detail = (body as { detail?: unknown }).detail;
  if (typeof detail === 'string') return { message: detail };
  if (detail === null || typeof detail !== 'object') return {};
  const record = detail as { message?: unknown; code?: unknown; retry_after?: unknown };
  return {
    message: typeof record.message === 'string' ? record.message : undefined,
    code: typeof record.code === 'string' ? record.code : undefined,
    retryAfter: typeof record.retry_after === 'number' ? record.retry_after : undefined,
  };
}

function isInBandFailure(body: unknown): body is { _qv_error: true; status?: unknown; detail?: unknown } {
  return body !== null && typeof body === 'object' && (body as { _qv_error?: unknown })._qv_error === true;
}

function retryAfterSeconds(response: Response, detail: Detail): number {
  const header = response.headers.get('Retry-After');
  // A header that is not a number stays so; callers then use their own default.
  const seconds = header !== null ? Number(header) : (detail.retryAfter ?? 60);
  return Number.isNaN(seconds) ? seconds : Math.max(1, seconds);
}

function failureFor(path: string, response: Response, body: unknown): ServiceError {
  const detail = readDetail(body);
  if (response.status === 429) {
    return new ServiceError(RATE_LIMITED_MESSAGE, {
      status: 429,
      code: detail.code,
      retryAfter: retryAfterSeconds(response, detail),
    });
  }
  if (
    path.startsWith('/admin/') &&
    !path.startsWith('/admin/security/') &&
    detail.code !== undefined &&
    ADMIN_LOCK_CODES.has(detail.code)
  ) {
    clearAdminSession();
    dispatchAppEvent('qv:admin-locked');
  }
  const message = normaliseServiceText(detail.message ?? `HTTP ${response.status}`);
  return new ServiceError(message, { status: response.status, code: detail.code });
}

export async function request<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  const method = (options.method ?? 'GET').toUpperCase();
  const isWrite = method !== 'GET' && method !== 'HEAD';
  if (isWrite) changePendingMutations(1);
  try {
    let outcome: { response: Response; body: unknown; readable: boolean };
    try {
      outcome = await withDeadline(
        async (inner) => {
          const headers = await buildHeaders(path, method, options);
          if (inner.aborted)
            throw inner.reason instanceof Error ? inner.reason : new DOMException('aborted', 'AbortError');
          const response = await bridgeFetch(`/api${path}`, {
            method,
            headers,
            priority: options.priority ?? 'auto',
            body: options.body !== undefined ? JSON.stringify(options.body) : undefined,
            signal: inner,
          });
          try {
            // A failure's body is read for its detail only: its stream records reach no callback.
            const body = await readServiceBody(response, response.ok ? options : {});
            return { response, body, readable: true };
          } catch (error) {
            if (inner.aborted) throw error;
            if (response.ok) throw new ServiceError(BAD_BODY_MESSAGE);
            return { response, body: undefined, readable: false };
          }
        },
        options.timeout ?? DEFAULT_TIMEOUT_MS,
        options.signal,
      );
    } catch (error) {
      if (error instanceof DeadlineError) throw new ServiceError(TIMEOUT_MESSAGE);
      if (isAbortError(error)) {
        if (options.signal?.aborted) throw error;
        throw new ServiceError(TIMEOUT_MESSAGE);
      }
      console.warn('[api] 请求失败', method, path, error instanceof Error ? error.message : String(error));
      throw error;
    }

    const { response, body } = outcome;
    if (!response.ok) {
      if (response.status === 401 && options.auth) session.signOutLocally();
      throw failureFor(path, response, body);
    }
    if (isInBandFailure(body)) {
      const status = typeof body.status === 'number' ? body.status : undefined;
      if (status === 401 && options.auth) session.signOutLocally();
      const detail = readDetail(body);
      throw new ServiceError(normaliseServiceText(detail.message ?? INBAND_FAILURE_MESSAGE), {
        status,
        code: detail.code,
      });
    }
    return (path.startsWith('/panjie/') ? normaliseServiceText(body) : body) as T;
  } finally {
    if (isWrite) changePendingMutations(-1);
  }
}
