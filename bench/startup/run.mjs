// Start-up time (process start → the boot placeholder on screen) and memory of all processes,
// for ri-duda and for the same embedded interface in Chromium (--app), run alternately.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';

const root = new URL('../..', import.meta.url).pathname;
const build = join(root, process.env.BUILD ?? 'build');
const dist = join(build, 'interface/dist');
const probe = join(build, 'bench/startup/startup_probe');
const runs = Number(process.env.QV_BENCH_RUNS ?? 5);
// The placeholder's light background at the centre of a 1600 × 1000 screen.
const probeArgs = ['--rgb', 'f3f5f0', '--x', '800', '--y', '500', '--settle-ms', '3000'];

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.png': 'image/png',
  '.webp': 'image/webp',
};

function serveDist() {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = join(dist, path === '/' ? 'index.html' : path);
    if (!file.startsWith(dist) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Asynchronous: this process also serves the interface to Chromium meanwhile.
async function measure(command, args, env = {}) {
  const child = spawn(probe, [...probeArgs, '--', command, ...args], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let stdout = '';
  child.stdout.on('data', (chunk) => (stdout += chunk));
  await new Promise((resolve) => child.on('exit', resolve));
  const visible = Number(/visible_ms=(-?\d+)/.exec(stdout)?.[1] ?? -1);
  const pss = Number(/pss_kb=(\d+)/.exec(stdout)?.[1] ?? 0);
  return { visible, pss };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const chromium = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((path) => existsSync(path));
if (!chromium || !existsSync(probe)) {
  console.log('bench startup: skipped (needs Debian chromium and the startup probe; run make bench)');
  process.exit(0);
}

const server = await serveDist();
const url = `http://127.0.0.1:${server.address().port}/index.html`;
const host = [];
const peer = [];
for (let i = 0; i < runs; i += 1) {
  const home = mkdtempSync(join(tmpdir(), 'qv-bench-home-'));
  host.push(
    await measure(join(build, 'ri-duda'), [], {
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      QV_SERVICE_ORIGIN: 'https://127.0.0.1:9',
    }),
  );
  const profile = mkdtempSync(join(tmpdir(), 'qv-bench-chromium-'));
  peer.push(
    await measure(chromium, [
      `--app=${url}`,
      `--user-data-dir=${profile}`,
      '--window-size=1280,800',
      '--window-position=160,100',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--lang=zh-CN',
      '--disable-features=Translate',
    ]),
  );
  rmSync(home, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
}
server.close();

const hostTime = median(host.map((r) => r.visible));
const peerTime = median(peer.map((r) => r.visible));
const hostPss = median(host.map((r) => r.pss));
const peerPss = median(peer.map((r) => r.pss));
console.log(`bench startup/shell-visible: ratio ${(hostTime / peerTime).toFixed(2)} target <= 0.8`);
console.log(
  `  ri-duda ${hostTime} ms, chromium --app ${peerTime} ms (median of ${runs}; runs: ${host.map((r) => r.visible).join(' ')} / ${peer.map((r) => r.visible).join(' ')})`,
);
console.log(`bench startup/memory: ratio ${(hostPss / peerPss).toFixed(2)} target <= 0.6`);
console.log(
  `  ri-duda ${(hostPss / 1024).toFixed(1)} MiB, chromium --app ${(peerPss / 1024).toFixed(1)} MiB (PSS of every process, 3 s after the placeholder showed)`,
);
