// A loopback HTTPS + WSS service for the bridge tests and the bridge benchmark, with its own
// certificate (made with openssl, CA:FALSE, like the demo service's). It counts what reaches it, so
// a test can tell that a refused request made no traffic.
import { createHash } from 'node:crypto';
import { EventEmitter, once } from 'node:events';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openHost, run, waitFor } from './harness.mjs';

const WEBSOCKET_GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

export async function makeCertificate(dir) {
  const cert = join(dir, 'service.pem');
  const key = join(dir, 'service.key');
  await run('openssl', [
    'req',
    '-x509',
    '-newkey',
    'ec',
    '-pkeyopt',
    'ec_paramgen_curve:P-256',
    '-nodes',
    '-sha256',
    '-keyout',
    key,
    '-out',
    cert,
    '-days',
    '2',
    '-subj',
    '/CN=qv bridge test',
    '-addext',
    'subjectAltName=DNS:localhost,IP:127.0.0.1',
    '-addext',
    'basicConstraints=critical,CA:FALSE',
    '-addext',
    'keyUsage=critical,digitalSignature',
    '-addext',
    'extendedKeyUsage=serverAuth',
  ]);
  return { cert, key };
}

function frame(opcode, payload) {
  const body = Buffer.isBuffer(payload) ? payload : Buffer.from(payload);
  let head;
  if (body.length < 126) head = Buffer.from([0x80 | opcode, body.length]);
  else if (body.length < 65536) {
    head = Buffer.alloc(4);
    head[0] = 0x80 | opcode;
    head[1] = 126;
    head.writeUInt16BE(body.length, 2);
  } else {
    head = Buffer.alloc(10);
    head[0] = 0x80 | opcode;
    head[1] = 127;
    head.writeBigUInt64BE(BigInt(body.length), 2);
  }
  return Buffer.concat([head, body]);
}

// Reads the client's (masked) frames from a buffer; answers the frames and the rest.
function readFrames(buffer) {
  const frames = [];
  let at = 0;
  while (buffer.length - at >= 2) {
    const opcode = buffer[at] & 0x0f;
    let length = buffer[at + 1] & 0x7f;
    let offset = at + 2;
    if (length === 126) {
      if (buffer.length < offset + 2) break;
      length = buffer.readUInt16BE(offset);
      offset += 2;
    } else if (length === 127) {
      if (buffer.length < offset + 8) break;
      length = Number(buffer.readBigUInt64BE(offset));
      offset += 8;
    }
    const masked = (buffer[at + 1] & 0x80) !== 0;
    const mask = masked ? buffer.subarray(offset, offset + 4) : null;
    if (masked) offset += 4;
    if (buffer.length < offset + length) break;
    const payload = Buffer.from(buffer.subarray(offset, offset + length));
    if (mask) for (let i = 0; i < payload.length; i += 1) payload[i] ^= mask[i % 4];
    frames.push({ opcode, payload });
    at = offset + length;
  }
  return { frames, rest: buffer.subarray(at) };
}

// Starts the service; answers {origin, port, cert, stats, releaseNext(), close()}.
export async function startBridgeServer({ cors = false } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'qv-bridge-e2e-'));
  const { cert, key } = await makeCertificate(dir);
  const stats = {
    requests: 0,
    connections: 0, // TLS connections accepted
    paths: new Map(),
    upgrades: 0,
    socketOrigins: [],
    closedStreams: 0,
    bigWritten: 0,
    bigFinished: false,
  };
  const events = new EventEmitter(); // 'stream-closed' when an endless answer's connection ends
  let waitingLine = null; // resolves the stream's next line
  const allow = (response) => {
    // Only the benchmark's peer (the web view's own fetch) needs these.
    if (cors) response.setHeader('Access-Control-Allow-Origin', 'app://localhost');
  };

  const server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (request, response) => {
    stats.requests += 1;
    const url = new URL(request.url, 'https://service');
    stats.paths.set(url.pathname, (stats.paths.get(url.pathname) ?? 0) + 1);
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      allow(response);
      switch (url.pathname) {
        case '/api/echo':
          response.setHeader('Content-Type', 'application/json');
          response.end(
            JSON.stringify({
              method: request.method,
              origin: request.headers.origin ?? null,
              userAgent: request.headers['user-agent'] ?? null,
              test: request.headers['x-test'] ?? null,
              contentType: request.headers['content-type'] ?? null,
              body,
            }),
          );
          return;
        case '/api/redirect':
          response.writeHead(302, { Location: '/api/echo', 'Content-Length': '0' });
          response.end();
          return;
        case '/api/stream': {
          // One line now, each further line only when /api/next is called: the page can only see
          // line n+1 if line n reached it while the answer was still open.
          const lines = Number(url.searchParams.get('lines') ?? '3');
          let sent = 0;
          response.writeHead(200, { 'Content-Type': 'application/x-ndjson' });
          const next = () => {
            sent += 1;
            response.write(JSON.stringify({ n: sent }) + '\n');
            if (sent >= lines) response.end();
            else waitingLine = next;
          };
          next();
          return;
        }
        case '/api/next':
          if (waitingLine) {
            const next = waitingLine;
            waitingLine = null;
            next();
          }
          response.end('{}');
          return;
        case '/api/endless':
          response.writeHead(200, { 'Content-Type': 'application/x-ndjson' });
          response.write('{"n":1}\n');
          response.on('close', () => {
            stats.closedStreams += 1;
            events.emit('stream-closed');
          });
          return;
        case '/api/big': {
          // As fast as the connection takes it, honouring the socket's own back-pressure.
          const total = Number(url.searchParams.get('mb') ?? '64') * 1024 * 1024;
          const chunk = Buffer.alloc(64 * 1024, 0x78);
          stats.bigWritten = 0;
          stats.bigFinished = false;
          response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
          const pump = () => {
            while (stats.bigWritten < total) {
              stats.bigWritten += chunk.length;
              if (!response.write(chunk)) return response.once('drain', pump);
            }
            stats.bigFinished = true;
            response.end();
          };
          response.on('close', () => response.removeAllListeners('drain'));
          pump();
          return;
        }
        case '/api/bench/small':
          response.setHeader('Content-Type', 'application/json');
          response.end('{"ok":true,"price":"65000.10"}');
          return;
        case '/api/bench/stream': {
          const total = Number(url.searchParams.get('mb') ?? '50') * 1024 * 1024;
          const line = JSON.stringify({ type: 'delta', text: 'x'.repeat(200) }) + '\n';
          const block = Buffer.from(line.repeat(Math.floor((64 * 1024) / line.length)));
          let written = 0;
          response.writeHead(200, { 'Content-Type': 'application/x-ndjson' });
          const pump = () => {
            while (written < total) {
              const part = block.subarray(0, Math.min(block.length, total - written));
              written += part.length;
              if (!response.write(part)) return response.once('drain', pump);
            }
            response.end();
          };
          response.on('close', () => response.removeAllListeners('drain'));
          pump();
          return;
        }
        default:
          response.statusCode = 404;
          response.end('not found');
      }
    });
  });

  server.on('secureConnection', () => (stats.connections += 1));
  let serviceOrigin = '';
  server.on('upgrade', (request, socket) => {
    stats.upgrades += 1;
    const url = new URL(request.url, 'https://service');
    if (url.pathname !== '/api/v1/ws/ticks' || request.headers.origin !== serviceOrigin) {
      socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    stats.socketOrigins.push(request.headers.origin);
    const accept = createHash('sha1')
      .update(request.headers['sec-websocket-key'] + WEBSOCKET_GUID)
      .digest('base64');
    socket.write(
      'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
        `Sec-WebSocket-Accept: ${accept}\r\n\r\n`,
    );
    let pending = Buffer.alloc(0);
    socket.on('data', (data) => {
      const { frames, rest } = readFrames(Buffer.concat([pending, data]));
      pending = Buffer.from(rest);
      for (const { opcode, payload } of frames) {
        if (opcode === 0x1) {
          const text = payload.toString('utf8');
          if (text === 'close-me') {
            const close = Buffer.alloc(2 + 3);
            close.writeUInt16BE(4001, 0);
            close.write('bye', 2);
            socket.end(frame(0x8, close));
          } else {
            socket.write(frame(0x1, 'echo:' + text));
          }
        } else if (opcode === 0x8) {
          socket.end(frame(0x8, payload.subarray(0, 2)));
        } else if (opcode === 0x9) {
          socket.write(frame(0xa, payload));
        }
      }
    });
    socket.on('error', () => {});
  });

  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  serviceOrigin = `https://127.0.0.1:${port}`;
  return {
    origin: serviceOrigin,
    port,
    cert,
    stats,
    events,
    async close() {
      server.closeAllConnections?.();
      server.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// A window whose service origin is `service`, pinning `pinned` (the service's own certificate unless
// a test wants a mismatch), once the page's bridge modules can be reached.
export async function openBridgeWindow(service, { pinned = service.cert } = {}) {
  const host = await openHost({ env: { QV_SERVICE_ORIGIN: service.origin, QV_SERVICE_CERT: pinned } });
  try {
    await waitFor(host.driver, () => typeof window.__qvAutomation?.net === 'function');
  } catch (error) {
    await host.close();
    throw error;
  }
  return host;
}

// Runs an async function in the page with the bridge modules as `net`; answers {value}, or {error}
// with the error's name.
export function inNetPage(driver, body, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     window.__qvAutomation.net()
       .then((net) => (${body})(net, ...args))
       .then((value) => done({ value }), (error) => done({ error: String(error && error.message || error), name: error && error.name }));`,
    ...args,
  );
}
