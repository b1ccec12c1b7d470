// The client as a Linux user installs it: `cmake --install` into a temporary root, the desktop
// entry and the AppStream metainfo through their validators, the installed ri-duda with no
// service named (it starts the demo service installed beside it and stops it when it ends), the
// settings file, and a new user signing up with nothing but the window and its demo mailbox.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { buildDir, hostWindowId, openHost, run, waitFor } from './harness.mjs';
import { startService } from './demo-service.mjs';
import { signedOutShown, typeInto, workspaceShown } from './sign-in-steps.mjs';

const iconSizes = [16, 22, 24, 32, 48, 64, 128, 256, 512];

let prefix;
let home;
let installedHost;
let installedService;
let appId;

before(async () => {
  prefix = mkdtempSync(join(tmpdir(), 'qv-install-'));
  home = mkdtempSync(join(tmpdir(), 'qv-install-home-'));
  await run('cmake', ['--install', buildDir, '--prefix', prefix]);
  installedHost = join(prefix, 'bin', 'ri-duda');
  installedService = join(prefix, 'libexec', 'ri-duda', 'qv-demo-service');
  const entries = readdirSync(join(prefix, 'share', 'applications'));
  assert.equal(entries.length, 1, `one desktop entry: ${entries}`);
  appId = entries[0].replace(/\.desktop$/, '');
});

after(() => {
  for (const dir of [prefix, home]) if (dir) rmSync(dir, { recursive: true, force: true });
});

// A clean user: fresh XDG folders, no service in the environment.
function userEnv(name) {
  const user = join(home, name);
  const dirs = {
    XDG_DATA_HOME: join(user, 'data'),
    XDG_CONFIG_HOME: join(user, 'config'),
    XDG_CACHE_HOME: join(user, 'cache'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true });
  return { ...dirs, QV_SERVICE_ORIGIN: undefined, QV_SERVICE_CERT: undefined };
}

// The processes running the installed demo service.
function installedServices() {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0] === installedService) found.push(pid);
    } catch {
      /* gone meanwhile */
    }
  }
  return found;
}

// The driver may end the host by a signal rather than through its window; the service then ends
// with its parent (SIGTERM on the parent's death), a moment later.
async function servicesGone(timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (installedServices().length > 0) {
    if (Date.now() > deadline) assert.fail(`demo service still running: ${installedServices()}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Runs the installed host's self-check; answers its status, error output and report.
async function installedSelfCheck(env) {
  const report = join(home, `report-${Date.now()}.json`);
  const child = spawn(installedHost, ['--native-smoke'], {
    env: { ...process.env, ...env, QV_DESKTOP_SMOKE_REPORT: report },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  const [code] = await once(child, 'exit');
  return { code, errors, report: existsSync(report) ? JSON.parse(readFileSync(report, 'utf8')) : null };
}

// Width and height from a PNG's header.
function pngSize(path) {
  const bytes = readFileSync(path);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

describe('installed client', () => {
  it('installs a valid desktop entry and metainfo, and icons that match the entry', async () => {
    const share = join(prefix, 'share');
    const entryPath = join(share, 'applications', `${appId}.desktop`);
    await run('desktop-file-validate', [entryPath]);
    await run('appstreamcli', ['validate', '--no-net', join(share, 'metainfo', `${appId}.metainfo.xml`)]);
    const entry = Object.fromEntries(
      readFileSync(entryPath, 'utf8')
        .split('\n')
        .filter((line) => line.includes('='))
        .map((line) => line.split(/=(.*)/s).slice(0, 2)),
    );
    assert.equal(entry.Name, 'RI Duda');
    assert.equal(entry.Exec, 'ri-duda');
    assert.equal(entry.Icon, appId);
    assert.equal(entry.StartupWMClass, appId);
    assert.deepEqual(entry.Categories.split(';').filter(Boolean).sort(), ['Finance', 'Office']);
    for (const size of iconSizes) {
      const icon = join(share, 'icons', 'hicolor', `${size}x${size}`, 'apps', `${appId}.png`);
      assert.deepEqual(pngSize(icon), [size, size], icon);
    }
    assert.ok(existsSync(join(share, 'icons', 'hicolor', 'scalable', 'apps', `${appId}.svg`)));
    assert.match(await run(installedHost, ['--version']), /^RI Duda \d+\.\d+\.\d+\n$/);
  });

  it('passes the self-check against the demo service it starts, and stops that service', async () => {
    const env = userEnv('own-service');
    const { code, errors, report } = await installedSelfCheck(env);
    assert.equal(code, 0, `exit status (error output: ${errors})`);
    assert.equal(report?.success, true, JSON.stringify(report));
    assert.match(report.detail, /catalog=\d+; candles=.*; websocket received/);
    const data = join(env.XDG_DATA_HOME, 'ri-duda', 'demo-service');
    assert.ok(existsSync(join(data, 'cert.pem')) && existsSync(join(data, 'service.db')), 'its data folder');
    assert.deepEqual(installedServices(), [], 'no demo service left running');
  });

  it('takes the service from the settings file, and refuses a broken one naming it', async () => {
    const service = await startService();
    try {
      const env = userEnv('settings-file');
      const settings = join(env.XDG_CONFIG_HOME, 'ri-duda', 'settings.ini');
      mkdirSync(join(env.XDG_CONFIG_HOME, 'ri-duda'));
      writeFileSync(settings, `[service]\norigin=${service.origin}\ncert=${service.cert}\n`);
      const named = await installedSelfCheck(env);
      assert.equal(named.code, 0, `exit status (error output: ${named.errors})`);
      assert.equal(named.report?.success, true, JSON.stringify(named.report));
      assert.ok(
        !existsSync(join(env.XDG_DATA_HOME, 'ri-duda', 'demo-service')),
        'no demo service of its own',
      );

      writeFileSync(settings, `[service]\norigin=http://127.0.0.1:1\n`);
      const broken = await installedSelfCheck(env);
      assert.equal(broken.code, 1);
      assert.equal(broken.report, null, 'refused before any window');
      assert.match(broken.errors, new RegExp(`failed to start: settings file ${settings}: .*https`));
    } finally {
      await service.close();
    }
  });

  it('says why when its demo service cannot start', async () => {
    const env = userEnv('no-data-folder');
    // A file where the data folder should be: the service cannot make its folder there.
    rmSync(env.XDG_DATA_HOME, { recursive: true });
    writeFileSync(env.XDG_DATA_HOME, '');
    const { code, errors, report } = await installedSelfCheck(env);
    assert.equal(code, 1);
    assert.equal(report, null, 'refused before any window');
    assert.match(
      errors,
      /failed to start: the demo service ended before it was ready: cannot create the data folder /,
    );
    assert.deepEqual(installedServices(), []);
  });

  it(
    'lets a new user sign up with the demo mailbox, in a window the entry matches',
    { timeout: 120_000 },
    async () => {
      const env = userEnv('new-user');
      const host = await openHost({ binary: installedHost, env });
      try {
        const { driver } = host;
        await signedOutShown(driver);
        // Both parts of WM_CLASS name the entry, so the desktop shows the entry's name and icon.
        const window = await hostWindowId();
        const pattern = `^${appId.replaceAll('.', '\\.')}$`;
        for (const part of ['--classname', '--class'])
          assert.ok((await run('xdotool', ['search', part, pattern])).split('\n').includes(window), part);

        await driver.findElement(By.css('.demo-mailbox button')).click();
        const rows = (kind) =>
          driver.executeScript(
            `return [...document.querySelectorAll('.demo-mailbox li[data-kind=${kind}]')]
             .map((row) => row.textContent)`,
          );
        await waitFor(
          driver,
          () => document.querySelectorAll('.demo-mailbox li[data-kind=account]').length === 1,
        );
        assert.match((await rows('account'))[0], /demo@riduda\.local/);
        const pictures = (await rows('picture')).length;

        const email = 'menu.user@riduda.local';
        const password = 'Menu-pass-2026';
        await driver.findElement(By.xpath("//button[@role='tab' and text()='注册']")).click();
        await waitFor(driver, () => !!document.querySelector('input[name=username]'));
        await waitFor(
          driver,
          (before) =>
            !!document.querySelector('.login-captcha img') &&
            document.querySelectorAll('.demo-mailbox li[data-kind=picture]').length > before,
          { args: [pictures] },
        );
        const answer = (await rows('picture'))[0].match(/\d{4}/)[0];
        await typeInto(driver, 'input[name=email]', email);
        await typeInto(driver, 'input[name=username]', 'menuuser');
        await typeInto(driver, 'input[name=password]', password);
        await typeInto(driver, 'input[name=confirm-password]', password);
        await typeInto(driver, 'input[name=captcha]', answer);
        await driver.findElement(By.css('.login-send')).click();
        await waitFor(
          driver,
          (address) =>
            [...document.querySelectorAll('.demo-mailbox li[data-kind=mail]')].some((row) =>
              row.textContent.includes(address),
            ),
          { args: [email] },
        );
        const code = (await rows('mail')).find((row) => row.includes(email)).match(/\d{6}/)[0];
        await typeInto(driver, 'input[name=code]', code);
        await driver.findElement(By.css('.login-agree input[type=checkbox]')).click();
        await driver.findElement(By.css('.login-submit')).click();
        await workspaceShown(driver);
      } finally {
        await host.close();
      }
      await servicesGone();
    },
  );
});
