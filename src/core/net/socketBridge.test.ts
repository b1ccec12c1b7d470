import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, installFakeHost, removeFakeHost } from '../desktop/fakeHost.testutil';

describe('socket bridge', () => {
  let host: FakeHost;
  beforeEach(() => {
    vi.resetModules();
    host = new FakeHost();
    installFakeHost(host);
  });
  afterEach(() => removeFakeHost());

  async function load() {
    return import('./socketBridge');
  }

  it('connects with the page headers and delivers messages, even those that overtook the answer', async () => {
    const { connect, SOCKET_EVENT } = await load();
    host.handle('ws_connect', () => {
      // The first message arrives before the connect answer does.
      host.emit(SOCKET_EVENT, { id: 7, message: { type: 'Text', data: 'early' } });
      return { id: 7 };
    });
    const socket = await connect('wss://127.0.0.1:8443/api/v1/ws/ticks', {
      headers: { Origin: 'https://127.0.0.1:8443' },
    });
    expect(host.callsOf('ws_connect')).toEqual([
      { url: 'wss://127.0.0.1:8443/api/v1/ws/ticks', headers: { Origin: 'https://127.0.0.1:8443' } },
    ]);
    const received: unknown[] = [];
    socket.addListener((message) => received.push(message));
    host.emit(SOCKET_EVENT, { id: 8, message: { type: 'Text', data: 'another socket' } });
    await Promise.resolve();
    host.emit(SOCKET_EVENT, { id: 7, message: { type: 'Text', data: 'late' } });
    host.emit(SOCKET_EVENT, { id: 7, message: { type: 'Close', data: { code: 1000, reason: '' } } });
    host.emit(SOCKET_EVENT, { id: 7, message: { type: 'Text', data: 'after close' } });
    expect(received).toEqual([
      { type: 'Text', data: 'early' },
      { type: 'Text', data: 'late' },
      { type: 'Close', data: { code: 1000, reason: '' } },
    ]);
  });

  it('sends, disconnects at most once and turns host failures into errors', async () => {
    const { connect } = await load();
    host.handle('ws_connect', () => ({ id: 3 }));
    host.handle('ws_send', () => null);
    host.handle('ws_disconnect', () => null);
    const socket = await connect('wss://127.0.0.1:8443/api/v1/ws/ticks');
    await socket.send('{"ping":1}');
    expect(host.callsOf('ws_send')).toEqual([{ id: 3, text: '{"ping":1}' }]);
    await socket.disconnect();
    await socket.disconnect();
    expect(host.callsOf('ws_disconnect')).toEqual([{ id: 3 }]);

    host.handle('ws_connect', () => {
      throw new Error('网络桥拒绝：连接地址不在允许范围内');
    });
    await expect(connect('wss://127.0.0.1:8443/api/other')).rejects.toThrow(
      '网络桥拒绝：连接地址不在允许范围内',
    );
  });
});
