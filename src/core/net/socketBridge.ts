// The WebSocket bridge module (loaded on first use): the host opens the socket, the page sends text
// and hears every incoming message as {type, data} through the host event "socket-message".
import { callNative } from '../desktop/native';
import { desktopHost } from '../desktop/host';

export type SocketMessage =
  | { type: 'Text'; data: string }
  | { type: 'Binary'; data: number[] }
  | { type: 'Ping'; data: number[] }
  | { type: 'Pong'; data: number[] }
  | { type: 'Close'; data: { code: number; reason: string } | null };

export interface SocketConnection {
  readonly id: number;
  addListener(callback: (message: SocketMessage) => void): () => void;
  send(text: string): Promise<void>;
  disconnect(): Promise<void>;
}

export interface ConnectOptions {
  headers?: Record<string, string>;
}

export const SOCKET_EVENT = 'socket-message';
const MAX_EARLY_MESSAGES = 256;
const KINDS = new Set(['Text', 'Binary', 'Ping', 'Pong', 'Close']);

interface Route {
  listeners: Set<(message: SocketMessage) => void>;
  queue: SocketMessage[]; // held until the first listener is added
}

const routes = new Map<number, Route>();
// Messages can overtake the connect answer: keep them while a connect is in progress.
const early = new Map<number, SocketMessage[]>();
let connecting = 0;
let unlisten: (() => void) | null = null;

function toError(error: unknown): Error {
  return error instanceof Error ? error : new Error(String(error));
}

function isMessage(value: unknown): value is SocketMessage {
  return (
    typeof value === 'object' && value !== null && KINDS.has((value as { type?: unknown }).type as string)
  );
}

function dispatch(route: Route, message: SocketMessage): void {
  for (const listener of [...route.listeners]) {
    try {
      listener(message);
    } catch (error) {
      console.warn('[socket] listener failed', error);
    }
  }
}

function receive(payload: unknown): void {
  const { id, message } = (payload ?? {}) as { id?: unknown; message?: unknown };
  if (typeof id !== 'number' || !isMessage(message)) return;
  const route = routes.get(id);
  if (route) {
    if (route.listeners.size === 0) route.queue.push(message);
    else dispatch(route, message);
    if (message.type === 'Close') routes.delete(id);
    return;
  }
  if (connecting === 0) return;
  const held = early.get(id) ?? [];
  if (held.length < MAX_EARLY_MESSAGES) held.push(message);
  early.set(id, held);
}

function listenOnce(): void {
  unlisten ??= desktopHost().listen(SOCKET_EVENT, receive);
}

export async function connect(url: string, options: ConnectOptions = {}): Promise<SocketConnection> {
  listenOnce();
  connecting += 1;
  let id: number;
  try {
    const answer = await callNative<{ id: number }>('ws_connect', { url, headers: options.headers ?? {} });
    id = answer.id;
  } catch (error) {
    throw toError(error);
  } finally {
    connecting -= 1;
  }
  const route: Route = { listeners: new Set(), queue: early.get(id) ?? [] };
  early.delete(id);
  if (connecting === 0) early.clear();
  const closedEarly = route.queue.some((message) => message.type === 'Close');
  if (!closedEarly) routes.set(id, route);
  let disconnected = false;

  return {
    id,
    addListener(callback) {
      route.listeners.add(callback);
      if (route.queue.length > 0) {
        const queued = route.queue.splice(0);
        queueMicrotask(() => {
          for (const message of queued) dispatch(route, message);
        });
      }
      return () => route.listeners.delete(callback);
    },
    async send(text) {
      try {
        await callNative('ws_send', { id, text });
      } catch (error) {
        throw toError(error);
      }
    },
    async disconnect() {
      if (disconnected) return;
      disconnected = true;
      routes.delete(id);
      try {
        await callNative('ws_disconnect', { id });
      } catch (error) {
        throw toError(error);
      }
    },
  };
}
