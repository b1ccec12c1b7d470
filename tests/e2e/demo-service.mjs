// Starts the demo service for a test on a free port with its own data folder. QV_DEMO_SERVICE may
// name another build's service binary (a host-only build has none of its own).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { buildDir } from './harness.mjs';

export const serviceBinary = process.env.QV_DEMO_SERVICE ?? join(buildDir, 'service', 'qv-demo-service');

// Collects a service process's stdout lines (reading every one, so its output never blocks it) and
// waits for lines by pattern.
function watchLines(child) {
  const lines = [];
  const changed = new Set();
  createInterface({ input: child.stdout }).on('line', (text) => {
    lines.push(text);
    for (const wake of changed) wake();
  });
  child.on('exit', () => {
    for (const wake of changed) wake();
  });
  async function line(pattern, from = 0, timeoutMs = 15000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const found = lines.slice(from).find((text) => pattern.test(text));
      if (found) return found;
      if (child.exitCode !== null) throw new Error(`service exited with ${child.exitCode}`);
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`no service line ${pattern}`);
      await new Promise((resolve) => {
        const wake = () => {
          changed.delete(wake);
          clearTimeout(timer);
          resolve();
        };
        const timer = setTimeout(wake, left);
        changed.add(wake);
      });
    }
  }
  return { lines, line };
}

function spawnService(port, data, args) {
  return spawn(serviceBinary, ['--port', String(port), '--data', data, ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
}

// Starts the demo service on a free port; collects its stdout lines.
export async function startService(args = []) {
  const data = mkdtempSync(join(tmpdir(), 'qv-demo-service-'));
  const child = spawnService(0, data, args);
  const { lines, line } = watchLines(child);
  const origin = (await line(/^origin=/)).slice('origin='.length);
  const cert = (await line(/^cert=/)).slice('cert='.length);
  await line(/^\[service\] ready/);
  return {
    origin,
    cert,
    data,
    lines,
    line,
    async close() {
      child.kill();
      if (child.exitCode === null) await once(child, 'exit');
      rmSync(data, { recursive: true, force: true });
    },
  };
}

// One demo service data folder (so one certificate, which the host pins, and one set of accounts)
// served by successive processes on the same port, each with its own switches.
export class RestartableService {
  constructor(prefix = 'qv-restartable-service-') {
    this.data = mkdtempSync(join(tmpdir(), prefix));
    this.port = 0;
    this.child = null;
    this.lines = [];
    this.line = async () => {
      throw new Error('the service is not running');
    };
  }

  async start(args = []) {
    const child = spawnService(this.port, this.data, args);
    this.child = child;
    const watched = watchLines(child);
    this.lines = watched.lines;
    this.line = watched.line;
    this.origin = (await watched.line(/^origin=/)).slice('origin='.length);
    this.cert = (await watched.line(/^cert=/)).slice('cert='.length);
    await watched.line(/^\[service\] ready/);
    this.port = Number(new URL(this.origin).port);
  }

  async kill() {
    const child = this.child;
    this.child = null;
    if (!child || child.exitCode !== null) return;
    child.kill('SIGKILL');
    await once(child, 'exit');
  }

  async close() {
    await this.kill();
    rmSync(this.data, { recursive: true, force: true });
  }
}
