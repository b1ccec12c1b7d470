// The tick socket as the stream sees it: a small WebSocket-like object over the host's WebSocket
// bridge. The page never opens the socket itself; the host does, with the Origin header the page
// names here (the service origin, which the service checks before the upgrade).
import { connectSocket } from '../net/socket';
import { serviceOrigin } from '../net/serviceOrigin';
import type { SocketConnection, SocketMessage } from '../net/socketBridge';

export const TICK_SOCKET_PATH = '/api/v1/ws/ticks';
export const TICK_SOCKET_OPEN_TIMEOUT_MS = 15_000;

export const SOCKET_CONNECTING = 0;
export const SOCKET_OPEN = 1;
export const SOCKET_CLOSED = 3;
export type TickSocketState = typeof SOCKET_CONNECTING | typeof SOCKET_OPEN | typeof SOCKET_CLOSED;

export interface TickSocket {
  readonly readyState: TickSocketState;
  // Sends only while open; a failing send fails the socket (error, then close callback).
  send(text: string): void;
  close(): void;
  onopen: (() => void) | null;
  onmessage: ((event: { data: string }) => void) | null;
  onerror: ((error: Error) => void) | null;
  onclose: (() => void) | null;
}

export interface TickSocketOptions {
  // The service origin ("https://host[:port]"); the host's configured origin when left out.
  origin?: string;
  openTimeoutMs?: number;
}

// "https://host:port" → "wss://host:port/api/v1/ws/ticks".
export function tickSocketUrl(origin: string): string {
  const url = new URL(origin);
  if (url.protocol !== 'https:') throw new Error(`tick socket needs an https origin: ${origin}`);
  return `wss://${url.host}${TICK_SOCKET_PATH}`;
}

function toError(error: unknown): Error {
  return error instanceof Error ? error : new Error(String(error));
}

class BridgeTickSocket implements TickSocket {
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: string }) => void) | null = null;
  onerror: ((error: Error) => void) | null = null;
  onclose: (() => void) | null = null;

  private state: TickSocketState = SOCKET_CONNECTING;
  private connection: SocketConnection | null = null;
  private stopListening: (() => void) | null = null;
  private openTimer: ReturnType<typeof setTimeout> | null;

  constructor(options: TickSocketOptions) {
    const timeout = options.openTimeoutMs ?? TICK_SOCKET_OPEN_TIMEOUT_MS;
    this.openTimer = setTimeout(() => {
      this.openTimer = null;
      this.fail(new Error(`tick socket did not open within ${timeout} ms`));
    }, timeout);
    void this.open(options.origin);
  }

  get readyState(): TickSocketState {
    return this.state;
  }

  send(text: string): void {
    if (this.state !== SOCKET_OPEN || !this.connection) return;
    this.connection.send(text).catch((error: unknown) => this.fail(toError(error)));
  }

  close(): void {
    this.finish();
  }

  private async open(givenOrigin: string | undefined): Promise<void> {
    let connection: SocketConnection;
    try {
      const origin = givenOrigin ?? (await serviceOrigin());
      connection = await connectSocket(tickSocketUrl(origin), { headers: { Origin: origin } });
    } catch (error) {
      this.fail(toError(error));
      return;
    }
    if (this.state === SOCKET_CLOSED) {
      // Closed (or timed out) while the host was connecting: nobody wants this connection.
      connection.disconnect().catch(() => undefined);
      return;
    }
    this.connection = connection;
    this.stopListening = connection.addListener((message) => this.receive(message));
    this.clearOpenTimer();
    this.state = SOCKET_OPEN;
    this.onopen?.();
  }

  private receive(message: SocketMessage): void {
    if (this.state === SOCKET_CLOSED) return;
    if (message.type === 'Text') this.onmessage?.({ data: message.data });
    else if (message.type === 'Close') this.finish();
  }

  private fail(error: Error): void {
    if (this.state === SOCKET_CLOSED) return;
    this.onerror?.(error);
    this.finish();
  }

  private finish(): void {
    if (this.state === SOCKET_CLOSED) return;
    this.state = SOCKET_CLOSED;
    this.clearOpenTimer();
    this.stopListening?.();
    this.stopListening = null;
    const connection = this.connection;
    this.connection = null;
    // The bridge's disconnect is itself idempotent; each connection reaches it once from here.
    connection?.disconnect().catch(() => undefined);
    this.onclose?.();
  }

  private clearOpenTimer(): void {
    if (this.openTimer !== null) clearTimeout(this.openTimer);
    this.openTimer = null;
  }
}

// Starts connecting at once; the callbacks may be set right after the call (open, message and close
// never fire synchronously).
export function createTickSocket(options: TickSocketOptions = {}): TickSocket {
  return new BridgeTickSocket(options);
}
