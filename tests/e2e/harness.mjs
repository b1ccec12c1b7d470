// Drives the real ri-duda window through WebKitWebDriver. Each session starts its own driver, so a
// test can give the host its own environment (service origin, launcher file, theme).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createServer } from 'node:net';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { Builder } from 'selenium-webdriver';

export const root = new URL('../..', import.meta.url).pathname;
// BUILD may be relative to the project or absolute.
export const buildDir = resolve(root, process.env.BUILD ?? 'build');
export const hostBinary = join(buildDir, 'ri-duda');
export const startUrl = 'app://localhost/index.html';

export async function freePort() {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

async function waitForPort(port, child, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const response = await fetch(`http://127.0.0.1:${port}/status`);
      if (response.ok) return;
    } catch {
      /* not listening yet */
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error('WebKitWebDriver did not start');
}

// Opens the host window on the start document (the build's host unless `binary` names another,
// such as an installed one). Returns {driver, close()}.
export async function openHost({
  env = {},
  args = [],
  url = startUrl,
  waitForBridge = true,
  binary = hostBinary,
} = {}) {
  if (!existsSync(binary)) throw new Error(`missing ${binary}: run make build`);
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  try {
    await waitForPort(port, driverProcess);
    const driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: 'ri-duda',
        'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
      })
      .build();
    if (url) await driver.get(url);
    if (url && waitForBridge) await waitFor(driver, () => typeof window.__qvHost === 'object');
    return {
      driver,
      async close() {
        try {
          await driver.quit();
        } catch {
          /* the window may be gone already */
        }
        driverProcess.kill();
        await once(driverProcess, 'exit').catch(() => {});
      },
    };
  } catch (error) {
    driverProcess.kill();
    throw error;
  }
}

// Polls a page condition (a function run in the page) until it is truthy.
export async function waitFor(driver, condition, { timeoutMs = 10000, args = [] } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    last = await driver.executeScript(`return (${condition.toString()})(...arguments);`, ...args);
    if (last) return last;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(
    `condition not met in ${timeoutMs} ms: ${condition.toString()} (last ${JSON.stringify(last)})`,
  );
}

// Calls a host command from the page; answers {value} or {error}.
export function invoke(driver, name, args = {}) {
  return driver.executeScript(
    `return window.__qvHost.invoke(arguments[0], arguments[1]).then(
       (value) => ({ value }), (error) => ({ error: error.message }));`,
    name,
    args,
  );
}

// Runs a command and answers its output; rejects on a non-zero exit.
export async function run(command, args, options = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
  let out = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  child.stderr.on('data', (chunk) => (out += chunk));
  const [code] = await once(child, 'exit');
  if (code !== 0) throw new Error(`${command} ${args.join(' ')} exited with ${code}: ${out}`);
  return out;
}

// Waits for windows whose title matches and answers their X ids. xdotool walks the whole window
// tree; a window destroyed during the walk (another program's, or a passing GTK one) ends it with
// BadWindow, so such a walk is simply taken again.
export async function waitForWindows(title, { visible = false } = {}) {
  const args = ['search', '--sync', ...(visible ? ['--onlyvisible'] : []), '--name', title];
  for (let walk = 1; ; walk += 1) {
    try {
      return (await run('xdotool', args)).trim().split('\n');
    } catch (error) {
      if (walk >= 20 || !/BadWindow/.test(error.message)) throw error;
    }
  }
}

// The X window id of the host window (by its exact title).
export async function hostWindowId(title = 'RI Duda') {
  return (await waitForWindows(`^${title}$`))[0];
}
