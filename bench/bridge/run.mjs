// The HTTP bridge against the web view's own fetch of the same loopback HTTPS service, in the real
// window: latency of 1,000 small sequential GETs and throughput of a 50 MB NDJSON stream. A plain
// libsoup client's figures are printed beside them for information.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { buildDir } from '../../tests/e2e/harness.mjs';
import { inNetPage, openBridgeWindow, startBridgeServer } from '../../tests/e2e/bridge-server.mjs';

const COUNT = 1000;
const STREAM_MB = 50;

// Runs in the page: both clients do the same work on the same URLs.
const measure = async (net, count, streamMb) => {
  const origin = await net.serviceOrigin();
  const clients = {
    bridge: (path) => net.bridgeFetch(path),
    peer: (path) => fetch(origin + path, { cache: 'no-store' }),
  };
  const results = {};
  for (const [name, get] of Object.entries(clients)) {
    for (let i = 0; i < 50; i += 1) await (await get('/api/bench/small')).text();
    let start = performance.now();
    for (let i = 0; i < count; i += 1) {
      const response = await get('/api/bench/small');
      if (!response.ok) throw new Error(`${name} HTTP ${response.status}`);
      await response.text();
    }
    const latency = (performance.now() - start) / count;
    start = performance.now();
    const reader = (await get(`/api/bench/stream?mb=${streamMb}`)).body.getReader();
    let bytes = 0;
    let chunks = 0;
    while (true) {
      const { done, value } = await reader.read();
      if (done) break;
      bytes += value.byteLength;
      chunks += 1;
    }
    const seconds = (performance.now() - start) / 1000;
    results[name] = { latency, throughput: bytes / seconds / 1e6, bytes, chunks };
  }
  return results;
};

function soupClient(service) {
  return new Promise((resolve) => {
    const child = spawn(
      join(buildDir, 'bench/bridge/bridge_soup_client'),
      [
        `${service.origin}/api/bench/small`,
        `${service.origin}/api/bench/stream?mb=${STREAM_MB}`,
        service.cert,
        String(COUNT),
      ],
      { stdio: ['ignore', 'pipe', 'inherit'] },
    );
    let out = '';
    child.stdout.on('data', (data) => (out += data));
    child.on('error', () => resolve(null));
    child.on('exit', (code) => {
      if (code !== 0) return resolve(null);
      const value = (key) => Number(new RegExp(`${key} ([\\d.]+)`).exec(out)?.[1]);
      resolve({ latency: value('latency_ms'), throughput: value('throughput_mbps') });
    });
  });
}

const service = await startBridgeServer({ cors: true });
let host;
try {
  host = await openBridgeWindow(service);
  await host.driver.manage().setTimeouts({ script: 600000 });
  const result = await inNetPage(host.driver, measure, COUNT, STREAM_MB);
  if (result.error) throw new Error(result.error);
  const { bridge, peer } = result.value;
  const soup = await soupClient(service);
  const fixed = (n, digits = 2) => (Number.isFinite(n) ? n.toFixed(digits) : 'n/a');
  console.log(`bench bridge/latency: ratio ${fixed(bridge.latency / peer.latency)} target <= 1.5`);
  console.log(
    `  bridge ${fixed(bridge.latency, 3)} ms, web view fetch ${fixed(peer.latency, 3)} ms, ` +
      `libsoup direct ${fixed(soup?.latency, 3)} ms per GET (${COUNT} sequential)`,
  );
  console.log(`bench bridge/throughput: ratio ${fixed(bridge.throughput / peer.throughput)} target >= 0.5`);
  console.log(
    `  bridge ${fixed(bridge.throughput, 1)} MB/s (${bridge.chunks} reads), web view fetch ${fixed(peer.throughput, 1)} MB/s ` +
      `(${peer.chunks} reads), libsoup direct ${fixed(soup?.throughput, 1)} MB/s (${STREAM_MB} MB NDJSON)`,
  );
} catch (error) {
  console.log(`bench bridge: failed to run: ${error.message}`);
} finally {
  await host?.close();
  await service.close();
}
