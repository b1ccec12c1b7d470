// The HTTP fetch bridge and the WebSocket bridge in the real window, against a loopback HTTPS + WSS
// service whose certificate the host pins through QV_SERVICE_CERT.
/* global TextDecoder, AbortController -- used in functions that run in the page */
import { once } from 'node:events';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { inNetPage as inPage, openBridgeWindow, startBridgeServer } from './bridge-server.mjs';

const SCOPE_ERROR = '网络桥拒绝：请求地址不在允许范围内';
const SOCKET_SCOPE_ERROR = '网络桥拒绝：连接地址不在允许范围内';

describe('network bridges', () => {
  let service;
  let host;
  before(async () => {
    service = await startBridgeServer();
    host = await openBridgeWindow(service);
  });
  after(async () => {
    await host?.close();
    await service?.close();
  });

  it('sends a request through bridgeFetch and answers a standard response', async () => {
    const result = await inPage(host.driver, async (net) => {
      const response = await net.bridgeFetch('/api/echo', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Test': 'yes' },
        body: '{"a":1}',
      });
      return {
        status: response.status,
        ok: response.ok,
        type: response.headers.get('content-type'),
        echo: await response.json(),
      };
    });
    assert.deepEqual(result.value, {
      status: 200,
      ok: true,
      type: 'application/json',
      echo: {
        method: 'POST',
        origin: 'app://localhost',
        userAgent: 'RI-Duda-Bridge/1.4.11',
        test: 'yes',
        contentType: 'application/json',
        body: '{"a":1}',
      },
    });
  });

  it('answers a redirect as it is, without following it', async () => {
    const before = service.stats.paths.get('/api/echo') ?? 0;
    const result = await inPage(host.driver, async (net) => {
      const response = await net.bridgeFetch('/api/redirect');
      return { status: response.status, ok: response.ok, location: response.headers.get('location') };
    });
    assert.deepEqual(result.value, { status: 302, ok: false, location: '/api/echo' });
    assert.equal(service.stats.paths.get('/api/echo') ?? 0, before);
  });

  it('refuses paths outside /api/ before any traffic, in the page and in the host', async () => {
    const before = service.stats.requests;
    const refusedByPage = await inPage(host.driver, (net) => net.bridgeFetch('/admin'));
    assert.equal(refusedByPage.error, '请求地址不支持');
    // The host's own scope, reached without the page's check.
    for (const path of ['/admin', '/api/../admin', '/%2e%2e/admin', '/API/x']) {
      const refusedByHost = await inPage(
        host.driver,
        async (net, path) => net.httpFetch((await net.serviceOrigin()) + path),
        path,
      );
      assert.equal(refusedByHost.error, SCOPE_ERROR, path);
    }
    const otherOrigin = await inPage(host.driver, (net) => net.httpFetch('https://localhost:1/api/echo'));
    assert.equal(otherOrigin.error, SCOPE_ERROR);
    assert.equal(service.stats.requests, before, 'nothing reached the service');
    assert.equal(service.stats.paths.get('/admin'), undefined);
  });

  it('delivers a streamed body chunk by chunk as it arrives', async () => {
    // The service sends line n+1 only after the page asked for it, having read line n.
    const result = await inPage(host.driver, async (net) => {
      const response = await net.bridgeFetch('/api/stream?lines=4');
      const reader = response.body.getReader();
      const decoder = new TextDecoder();
      const lines = [];
      let buffered = '';
      while (true) {
        const { done, value } = await reader.read();
        if (done) break;
        buffered += decoder.decode(value, { stream: true });
        let newline;
        while ((newline = buffered.indexOf('\n')) >= 0) {
          lines.push(JSON.parse(buffered.slice(0, newline)).n);
          buffered = buffered.slice(newline + 1);
          await (await net.bridgeFetch('/api/next')).text();
        }
      }
      return { type: response.headers.get('content-type'), lines };
    });
    assert.deepEqual(result.value, { type: 'application/x-ndjson', lines: [1, 2, 3, 4] });
  });

  it('cancels the request in the host when the page aborts in the middle of the body', async () => {
    const closed = once(service.events, 'stream-closed');
    const result = await inPage(host.driver, async (net) => {
      const controller = new AbortController();
      const response = await net.bridgeFetch('/api/endless', { signal: controller.signal });
      const reader = response.body.getReader();
      const first = new TextDecoder().decode((await reader.read()).value);
      controller.abort();
      const after = await reader.read().then(
        () => 'resolved',
        (error) => error.name,
      );
      return { first, after };
    });
    assert.deepEqual(result.value, { first: '{"n":1}\n', after: 'AbortError' });
    // The service sees its connection end.
    await closed;
  });

  it('ends a request whose answer never comes when the deadline passes', async () => {
    const result = await inPage(host.driver, (net) =>
      net.withDeadline((signal) => net.bridgeFetch('/api/endless', { signal }).then((r) => r.text()), 300),
    );
    assert.equal(result.error, 'Request deadline exceeded');
  });

  it('stops reading from the network while the page does not read', async () => {
    await inPage(host.driver, async (net) => {
      const response = await net.bridgeFetch('/api/big?mb=64');
      const reader = response.body.getReader();
      const { value } = await reader.read();
      window.__qvStalled = { reader, bytes: value.byteLength };
    });
    // Nothing announces that the service stalled. It has once its count stays put across a whole
    // request through the same bridge: a host that kept reading the stalled stream would keep the
    // service writing, and so the count moving, while that request runs.
    let last;
    do {
      last = service.stats.bigWritten;
      const echo = await inPage(host.driver, (net) => net.bridgeFetch('/api/echo').then((r) => r.status));
      assert.equal(echo.value, 200, JSON.stringify(echo));
    } while (service.stats.bigWritten !== last);
    assert.ok(service.stats.bigWritten < 24 * 1024 * 1024, `wrote ${service.stats.bigWritten} of 64 MiB`);
    assert.equal(service.stats.bigFinished, false);
    // Reading again lets it go on to the end, every byte of it.
    const total = await inPage(host.driver, async () => {
      const stalled = window.__qvStalled;
      let bytes = stalled.bytes;
      while (true) {
        const { done, value } = await stalled.reader.read();
        if (done) return bytes;
        bytes += value.byteLength;
      }
    });
    assert.equal(total.value, 64 * 1024 * 1024, JSON.stringify(total));
    assert.equal(service.stats.bigFinished, true);
  });

  it('opens the tick socket with the page Origin and delivers text and the close', async () => {
    const result = await inPage(host.driver, async (net) => {
      const origin = await net.serviceOrigin();
      const socket = await net.connectSocket(origin.replace('https://', 'wss://') + '/api/v1/ws/ticks', {
        headers: { Origin: origin },
      });
      const messages = [];
      let arrived = () => {};
      socket.addListener((message) => {
        messages.push(message);
        arrived();
      });
      const next = () => new Promise((resolve) => (arrived = resolve));
      let answered = next();
      await socket.send('hello');
      await answered;
      answered = next();
      await socket.send('close-me');
      await answered;
      return messages;
    });
    assert.deepEqual(result.value, [
      { type: 'Text', data: 'echo:hello' },
      { type: 'Close', data: { code: 4001, reason: 'bye' } },
    ]);
    assert.deepEqual(service.stats.socketOrigins.at(-1), service.origin);
  });

  it('refuses a socket to any other path or over ws before any traffic', async () => {
    const upgrades = service.stats.upgrades;
    for (const target of ['/api/v1/ws/other', '/api/v1/ws/ticks/extra']) {
      const result = await inPage(
        host.driver,
        async (net, path) => {
          const origin = await net.serviceOrigin();
          return net.connectSocket(origin.replace('https://', 'wss://') + path, {
            headers: { Origin: origin },
          });
        },
        target,
      );
      assert.equal(result.error, SOCKET_SCOPE_ERROR, target);
    }
    const plain = await inPage(host.driver, async (net) => {
      const origin = await net.serviceOrigin();
      return net.connectSocket(origin.replace('https://', 'ws://') + '/api/v1/ws/ticks');
    });
    assert.equal(plain.error, SOCKET_SCOPE_ERROR);
    assert.equal(service.stats.upgrades, upgrades);
  });
});

describe('network bridge trust', () => {
  it('refuses a service whose certificate is not the pinned one', async () => {
    const service = await startBridgeServer();
    const other = await startBridgeServer();
    // The host pins the other service's certificate.
    const host = await openBridgeWindow(service, { pinned: other.cert });
    try {
      const result = await inPage(host.driver, (net) => net.bridgeFetch('/api/echo'));
      assert.ok(result.error, 'refused');
      assert.notEqual(result.error, SCOPE_ERROR);
      assert.equal(service.stats.paths.get('/api/echo'), undefined);
    } finally {
      await host.close();
      await service.close();
      await other.close();
    }
  });
});
