// Signing in through the real form, shared by the end-to-end tests: the picture challenge's answer
// and the e-mail codes come from the demo service's output (see demo-service.mjs).
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { waitFor } from './harness.mjs';

export const DEMO_EMAIL = 'demo@riduda.local';
export const DEMO_PASSWORD = 'riduda-demo-2024';

export async function typeInto(driver, css, text) {
  const field = await driver.findElement(By.css(css));
  await field.clear();
  await field.sendKeys(text);
}

// The newest e-mail code sent to an address for a purpose after service line `from`; the service
// also keeps it in mailbox.txt, one line a message.
export async function mailedCode(service, address, purpose, from = 0) {
  const mailbox = join(service.data, 'mailbox.txt');
  const line = await service.line(new RegExp(`to=${address} purpose=${purpose} code=\\d{6}`), from);
  const code = line.match(/code=(\d{6})/)[1];
  assert.ok(existsSync(mailbox) && readFileSync(mailbox, 'utf8').includes(`code=${code}`));
  return code;
}

// The answer of the newest picture challenge issued after service line `from`, once the page shows a
// picture other than `previousSrc` (the form holds the challenge id of the picture it shows).
export async function pictureAnswer(driver, service, from = 0, previousSrc = null) {
  await service.line(/^\[captcha\] captcha_id=\S+ answer=\d{4}$/, from);
  await waitFor(
    driver,
    (previous) => {
      const src = document.querySelector('.login-captcha img')?.getAttribute('src');
      return !!src && src !== previous;
    },
    { args: [previousSrc], timeoutMs: 20000 },
  );
  const issued = service.lines.filter((text) => text.startsWith('[captcha]'));
  return issued.at(-1).match(/answer=(\d{4})/)[1];
}

export function pictureSrc(driver) {
  return driver.executeScript(
    "return document.querySelector('.login-captcha img')?.getAttribute('src') ?? null",
  );
}

// Password and picture challenge; answers the mailed code once the code step is shown.
export async function signInThroughForm(
  driver,
  service,
  email,
  password,
  { captchaFrom = 0, previousSrc = null } = {},
) {
  await waitFor(driver, () => !!document.querySelector('.login-card input[name=password]'), {
    timeoutMs: 20000,
  });
  const from = service.lines.length;
  const answer = await pictureAnswer(driver, service, captchaFrom, previousSrc);
  await typeInto(driver, 'input[name=email]', email);
  await typeInto(driver, 'input[name=password]', password);
  await typeInto(driver, 'input[name=captcha]', answer);
  await driver.findElement(By.css('.login-submit')).click();
  await waitFor(driver, () => !!document.querySelector('input[name=code]'));
  return mailedCode(service, email, 'login', from);
}

// The whole sign-in, the demo account by default; the caller waits for what it expects next.
export async function signIn(
  driver,
  service,
  { email = DEMO_EMAIL, password = DEMO_PASSWORD, ...options } = {},
) {
  const code = await signInThroughForm(driver, service, email, password, options);
  await typeInto(driver, 'input[name=code]', code);
  await driver.findElement(By.css('.login-submit')).click();
}

// The sign-in form of a window that starts signed out, once the boot placeholder has gone.
export const signedOutShown = (driver) =>
  waitFor(driver, () => !document.getElementById('boot-shell') && !!document.querySelector('.login-card'));

// The sign-in form again after signing out of the workspace.
export const signedOutAgain = (driver) =>
  waitFor(
    driver,
    () => !!document.querySelector('.login-card') && !document.querySelector('.desktop-chrome'),
  );

export const workspaceShown = (driver) =>
  waitFor(
    driver,
    () => !!document.querySelector('.desktop-chrome') && !document.getElementById('boot-shell'),
    {
      timeoutMs: 20000,
    },
  );
