// The build self-check as CI runs it: the real host started with "--native-smoke" against the demo
// service, its exit status and its report file. The exit question of "--close-confirm-smoke" is
// answered with No through xdotool, so only the (shortened) watchdog can end that run.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freePort, hostBinary, invoke, openHost, run, waitForWindows } from './harness.mjs';
import { startService } from './demo-service.mjs';

const exitTitle = '^退出 RI Duda？$';
// Long enough for the check to reach its exit question on a busy machine, short enough for CI.
const shortWatchdogSeconds = 30;
const passedDetail = new RegExp(
  '^window=\\d+(\\.\\d+)?x\\d+(\\.\\d+)?; native fullscreen enter/exit passed; catalog=\\d+; ' +
    'candles=BTCUSDT/15m=\\d+ms/500rows,ETHUSDT/1m=\\d+ms/500rows; websocket received; ' +
    'secure vault roundtrip passed$',
);

let service;
let dir;

before(async () => {
  service = await startService();
  dir = mkdtempSync(join(tmpdir(), 'qv-self-check-'));
});

after(async () => {
  await service?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// Starts the host in self-check mode; `running` may act while it runs. Answers the exit status and
// the report file's text (null when none was written).
async function selfCheck(name, { args = [], env = {}, running } = {}) {
  const report = join(dir, `${name}.json`);
  const child = spawn(hostBinary, ['--native-smoke', ...args], {
    env: {
      ...process.env,
      QV_SERVICE_ORIGIN: service.origin,
      QV_SERVICE_CERT: service.cert,
      QV_DESKTOP_SMOKE_REPORT: report,
      ...env,
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  const exited = once(child, 'exit');
  try {
    if (running) await running();
    const [code, signal] = await exited;
    return { code, signal, errors, report: existsSync(report) ? readFileSync(report, 'utf8') : null };
  } finally {
    if (child.exitCode === null && child.signalCode === null) child.kill();
  }
}

describe('native self-check', () => {
  it('passes against the demo service: status 0 and a compact report', async () => {
    const { code, errors, report } = await selfCheck('passed');
    assert.equal(code, 0, `exit status (error output: ${errors})`);
    assert.ok(report, 'a report was written');
    assert.ok(report.startsWith('{"detail":'), report);
    assert.ok(report.endsWith('"success":true}'), report);
    assert.ok(!report.includes('\n'), 'one line');
    const parsed = JSON.parse(report);
    assert.deepEqual(Object.keys(parsed), ['detail', 'success']);
    assert.match(parsed.detail, passedDetail);
  });

  it('fails with status 1 and the failing step when the service is unreachable', async () => {
    const closedPort = await freePort();
    const { code, errors, report } = await selfCheck('unreachable', {
      env: { QV_SERVICE_ORIGIN: `https://127.0.0.1:${closedPort}` },
    });
    assert.equal(code, 1, `exit status (error output: ${errors})`);
    const parsed = JSON.parse(report);
    assert.equal(parsed.success, false);
    assert.ok(parsed.detail.length > 0 && parsed.detail.length <= 1000, parsed.detail);
    assert.doesNotMatch(parsed.detail, /websocket|vault/, 'the check stopped at the catalogue');
  });

  it('keeps the window when the exit question is answered No, until the watchdog ends the run', async () => {
    let answeredAt = 0;
    const started = Date.now();
    const { code, errors, report } = await selfCheck('close-confirm', {
      args: ['--close-confirm-smoke'],
      env: { QV_SMOKE_WATCHDOG_SECONDS: String(shortWatchdogSeconds) },
      running: async () => {
        const [question] = await waitForWindows(exitTitle, { visible: true });
        await run('xdotool', ['windowfocus', '--sync', question]);
        await run('xdotool', ['key', 'alt+n']);
        answeredAt = Date.now();
      },
    });
    assert.ok(answeredAt > 0, 'the exit question was shown and answered');
    assert.equal(code, 2, `exit status (error output: ${errors})`);
    assert.ok(
      Date.now() - started >= shortWatchdogSeconds * 1000 - 1000,
      'ended by the watchdog, not by the close',
    );
    // The check itself passed: its report was written before the window was asked to close.
    assert.ok(report?.endsWith('"success":true}'), report);
  });
});

describe('outside self-check mode', () => {
  it('refuses the check commands, even with --close-confirm-smoke', async () => {
    const host = await openHost({ args: ['--close-confirm-smoke'] });
    try {
      const { driver } = host;
      const answers = {};
      for (const name of ['native_smoke_enabled', 'native_smoke_close_confirm', 'native_smoke_vault'])
        answers[name] = await invoke(driver, name);
      answers.native_smoke_report = await invoke(driver, 'native_smoke_report', {
        success: true,
        detail: 'x',
      });
      assert.deepEqual(answers, {
        native_smoke_enabled: { value: false },
        native_smoke_close_confirm: { value: false },
        native_smoke_vault: { error: '仅构建检查可用' },
        native_smoke_report: { error: '仅构建检查可用' },
      });
    } finally {
      await host.close();
    }
  });
});
