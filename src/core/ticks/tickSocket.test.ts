import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SocketConnection, SocketMessage } from '../net/socketBridge';

const bridge = vi.hoisted(() => ({
  connect: vi.fn<(url: string, options: { headers?: Record<string, string> }) => Promise<unknown>>(),
  origin: vi.fn<() => Promise<string>>(),
}));
vi.mock('../net/socket', () => ({ connectSocket: bridge.connect }));
vi.mock('../net/serviceOrigin', () => ({ serviceOrigin: bridge.origin }));

import { createTickSocket, tickSocketUrl, type TickSocket } from './tickSocket';

interface FakeConnection extends SocketConnection {
  deliver(message: SocketMessage): void;
  sent: string[];
  disconnects: number;
  listeners: number;
}

function fakeConnection(sendFails = false): FakeConnection {
  const listeners = new Set<(message: SocketMessage) => void>();
  const connection: FakeConnection = {
    id: 1,
    sent: [],
    disconnects: 0,
    get listeners() {
      return listeners.size;
    },
    addListener(callback) {
      listeners.add(callback);
      return () => listeners.delete(callback);
    },
    send(text) {
      connection.sent.push(text);
      return sendFails ? Promise.reject(new Error('桥发送失败')) : Promise.resolve();
    },
    disconnect() {
      connection.disconnects += 1;
      return Promise.resolve();
    },
    deliver(message) {
      for (const listener of [...listeners]) listener(message);
    },
  };
  return connection;
}

function record(socket: TickSocket): string[] {
  const events: string[] = [];
  socket.onopen = () => events.push(`open:${socket.readyState}`);
  socket.onmessage = ({ data }) => events.push(`message:${data}`);
  socket.onerror = (error) => events.push(`error:${error.message}`);
  socket.onclose = () => events.push(`close:${socket.readyState}`);
  return events;
}

describe('tick socket over the host bridge', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    bridge.connect.mockReset();
    bridge.origin.mockReset().mockResolvedValue('https://127.0.0.1:8443');
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ['https://127.0.0.1:8443', 'wss://127.0.0.1:8443/api/v1/ws/ticks'],
    ['https://service.example', 'wss://service.example/api/v1/ws/ticks'],
  ])('targets the tick path of %s', (origin, url) => {
    expect(tickSocketUrl(origin)).toBe(url);
  });

  it('refuses a non-https origin', () => {
    expect(() => tickSocketUrl('http://127.0.0.1:8443')).toThrow();
  });

  it('connects with the service origin as Origin, passes text frames on and finishes on a close frame', async () => {
    const connection = fakeConnection();
    bridge.connect.mockResolvedValue(connection);
    const socket = createTickSocket();
    const events = record(socket);
    expect(socket.readyState).toBe(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.connect).toHaveBeenCalledWith('wss://127.0.0.1:8443/api/v1/ws/ticks', {
      headers: { Origin: 'https://127.0.0.1:8443' },
    });
    socket.send('{"ping":1}');
    connection.deliver({ type: 'Binary', data: [1, 2] });
    connection.deliver({ type: 'Text', data: '[1]' });
    connection.deliver({ type: 'Close', data: { code: 1001, reason: '' } });
    connection.deliver({ type: 'Text', data: 'after close' });
    socket.close();
    expect(connection.sent).toEqual(['{"ping":1}']);
    expect(events).toEqual(['open:1', 'message:[1]', 'close:3']);
    expect(connection.disconnects).toBe(1);
    expect(connection.listeners).toBe(0);
    // The open timer was cleared: nothing more happens later.
    await vi.advanceTimersByTimeAsync(20_000);
    expect(events).toHaveLength(3);
  });

  it('fails after 15 s without a connection and drops the late connection', async () => {
    const connection = fakeConnection();
    let answer!: (value: SocketConnection) => void;
    bridge.connect.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const socket = createTickSocket();
    const events = record(socket);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(events).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(events).toEqual(['error:tick socket did not open within 15000 ms', 'close:3']);
    answer(connection);
    await vi.advanceTimersByTimeAsync(0);
    expect(connection.disconnects).toBe(1);
    expect(connection.listeners).toBe(0);
    expect(events).toHaveLength(2);
  });

  it.each([
    ['a refused connect', () => bridge.connect.mockRejectedValue('网络桥拒绝')],
    ['an unknown service origin', () => bridge.origin.mockRejectedValue(new Error('origin'))],
  ])('fails once on %s', async (_name, arrange) => {
    arrange();
    const socket = createTickSocket();
    const events = record(socket);
    await vi.advanceTimersByTimeAsync(0);
    expect(events.map((event) => event.split(':')[0])).toEqual(['error', 'close']);
    expect(socket.readyState).toBe(3);
  });

  it('fails on a failing send and disconnects once even when closed again', async () => {
    const connection = fakeConnection(true);
    bridge.connect.mockResolvedValue(connection);
    const socket = createTickSocket({ origin: 'https://127.0.0.1:9000' });
    const events = record(socket);
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.origin).not.toHaveBeenCalled();
    socket.send('{"symbols":[],"klines":[]}');
    await vi.advanceTimersByTimeAsync(0);
    socket.close();
    socket.send('ignored');
    expect(events).toEqual(['open:1', 'error:桥发送失败', 'close:3']);
    expect(connection.sent).toEqual(['{"symbols":[],"klines":[]}']);
    expect(connection.disconnects).toBe(1);
  });

  it('closed before the host answered: no open, the connection is disconnected', async () => {
    const connection = fakeConnection();
    bridge.connect.mockResolvedValue(connection);
    const socket = createTickSocket();
    const events = record(socket);
    socket.close();
    await vi.advanceTimersByTimeAsync(0);
    expect(events).toEqual(['close:3']);
    expect(connection.disconnects).toBe(1);
  });
});
