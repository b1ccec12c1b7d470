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

// Starts the demo service on a free port; collects its stdout lines.
export async function startService(args = []) {
  const data = mkdtempSync(join(tmpdir(), 'qv-demo-service-'));
  const child = spawn(serviceBinary, ['--port', '0', '--data', data, ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = [];
  const changed = new Set();
  createInterface({ input: child.stdout }).on('line', (line) => {
    lines.push(line);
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
