// Opens a socket through the host's WebSocket bridge; the bridge module is loaded on first use.
import type { ConnectOptions, SocketConnection } from './socketBridge';

type SocketBridgeModule = typeof import('./socketBridge');
let bridge: Promise<SocketBridgeModule> | null = null;

export async function connectSocket(url: string, options: ConnectOptions = {}): Promise<SocketConnection> {
  bridge ??= import('./socketBridge').catch((error: unknown) => {
    bridge = null;
    throw error;
  });
  const { connect } = await bridge;
  return connect(url, options);
}
