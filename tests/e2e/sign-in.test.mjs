// Signing in through the real form against the demo service: password, picture challenge and e-mail
// code; the sign-in survives a new window (keychain + web storage); signing out.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { invoke, openHost, run, waitFor } from './harness.mjs';
import { startService } from './demo-service.mjs';
import {
  DEMO_EMAIL,
  DEMO_PASSWORD,
  mailedCode,
  pictureAnswer,
  pictureSrc,
  signedOutAgain,
  signedOutShown,
  signInThroughForm,
  typeInto,
  workspaceShown,
} from './sign-in-steps.mjs';

function textShown(driver, text) {
  return waitFor(driver, (wanted) => document.body.innerText.includes(wanted), { args: [text] });
}

async function clickText(driver, css, text) {
  const buttons = await driver.findElements(By.css(css));
  for (const button of buttons) {
    if ((await button.getText()) === text) return button.click();
  }
  throw new Error(`no ${css} reading ${text}`);
}

// The workspace is shown and its account page names the owner.
async function signedInAs(driver, email) {
  await workspaceShown(driver);
  await driver.executeScript("location.hash = '#/mine';");
  return waitFor(driver, (wanted) => document.querySelector('.app-owner')?.textContent === wanted, {
    args: [email],
  });
}

async function signOutThroughUi(driver) {
  await driver.findElement(By.css('.app-sign-out')).click();
  await signedOutAgain(driver);
}

// Drops the session on this device only (keychain and web storage); the service still honours it.
async function forgetDeviceSession(driver) {
  // Once the start-up restore has settled: a restore still writing would put the session back.
  await waitFor(
    driver,
    () =>
      !document.getElementById('boot-shell') &&
      !!(document.querySelector('.login-card') || document.querySelector('.desktop-chrome')),
    { timeoutMs: 15000 },
  );
  assert.equal((await invoke(driver, 'session_clear')).error, undefined);
  await driver.executeScript('localStorage.clear(); location.reload();');
  await waitFor(driver, () => !!document.querySelector('.login-card input[name=password]'), {
    timeoutMs: 15000,
  });
}

async function keychainToken(driver) {
  const answer = await invoke(driver, 'session_read');
  assert.equal(answer.error, undefined);
  return answer.value;
}

describe('sign-in', () => {
  let service;
  let env;
  before(async () => {
    service = await startService();
    env = { QV_SERVICE_ORIGIN: service.origin, QV_SERVICE_CERT: service.cert };
  });
  after(async () => {
    await service?.close();
  });

  it(
    'signs in with password, picture challenge and e-mail code, stays signed in, signs out',
    { timeout: 120_000 },
    async () => {
      let host = await openHost({ env });
      try {
        const { driver } = host;
        await signedOutShown(driver);
        await waitFor(driver, () => !!document.querySelector('.login-captcha img')?.getAttribute('src'));
        const [, captchaId, answer] = service.lines
          .filter((text) => text.startsWith('[captcha]'))
          .at(-1)
          .match(/captcha_id=(\S+) answer=(\d{4})/);
        assert.ok(captchaId);

        // WebDriver screenshots do not answer in this window; the X screen is captured instead.
        await run('import', ['-window', 'root', '/tmp/qv-sign-in-card.png']);

        await typeInto(driver, 'input[name=email]', DEMO_EMAIL);
        await typeInto(driver, 'input[name=password]', DEMO_PASSWORD);
        await typeInto(driver, 'input[name=captcha]', answer);
        const mailFrom = service.lines.length;
        await driver.findElement(By.css('.login-submit')).click();
        await textShown(driver, '验证码已发送至 de***@riduda.local，5 分钟内有效。请检查收件箱和垃圾邮件。');
        const code = await mailedCode(service, DEMO_EMAIL, 'login', mailFrom);
        await typeInto(driver, 'input[name=code]', code);
        await driver.findElement(By.css('.login-submit')).click();
        await signedInAs(driver, DEMO_EMAIL);
        assert.equal(await driver.findElement(By.css('.app-sign-out')).getText(), '退出登录');
        // Never kept in web storage: only the marker.
        assert.equal(
          await driver.executeScript('return localStorage.getItem("qv_token")'),
          'native-session-v1',
        );
        await host.close();

        host = await openHost({ env });
        await signedInAs(host.driver, DEMO_EMAIL);
        await signOutThroughUi(host.driver);
        assert.equal(await host.driver.executeScript('return localStorage.getItem("qv_token")'), null);
      } finally {
        await host.close();
      }
    },
  );

  it(
    'registers a new account, signs out, signs back in after a wrong code, and the keychain follows',
    { timeout: 120_000 },
    async () => {
      const email = 'new.trader@riduda.local';
      const password = 'Sturdy-pass-2026';
      const host = await openHost({ env });
      try {
        const { driver } = host;
        await waitFor(driver, () => !!document.querySelector('.login-card'));
        const before = service.lines.length;
        await clickText(driver, '.login-tab', '注册');
        await waitFor(driver, () => !!document.querySelector('input[name=username]'));
        const answer = await pictureAnswer(driver, service, before);
        await typeInto(driver, 'input[name=email]', email);
        await typeInto(driver, 'input[name=username]', 'newtrader');
        await typeInto(driver, 'input[name=password]', password);
        await typeInto(driver, 'input[name=confirm-password]', password);
        await typeInto(driver, 'input[name=captcha]', answer);
        const mailFrom = service.lines.length;
        await driver.findElement(By.css('.login-send')).click();
        const code = await mailedCode(service, email, 'register', mailFrom);
        await typeInto(driver, 'input[name=code]', code);
        await driver.findElement(By.css('.login-agree input[type=checkbox]')).click();
        await driver.findElement(By.css('.login-submit')).click();
        await signedInAs(driver, email);
        const token = await keychainToken(driver);
        assert.match(token, /\S{16,}/);
        assert.equal(
          await driver.executeScript('return localStorage.getItem("qv_token")'),
          'native-session-v1',
        );

        const signOutFrom = service.lines.length;
        await signOutThroughUi(driver);
        assert.equal(await keychainToken(driver), null);

        const loginCode = await signInThroughForm(driver, service, email, password, {
          captchaFrom: signOutFrom,
        });
        const wrong = loginCode === '000000' ? '111111' : '000000';
        await typeInto(driver, 'input[name=code]', wrong);
        await driver.findElement(By.css('.login-submit')).click();
        await textShown(driver, '验证码错误或已过期');
        assert.equal(await driver.findElement(By.css('input[name=code]')).getAttribute('value'), '');
        await run('import', ['-window', 'root', '/tmp/qv-sign-in-code-step.png']);
        await typeInto(driver, 'input[name=code]', loginCode);
        await driver.findElement(By.css('.login-submit')).click();
        await signedInAs(driver, email);
        const second = await keychainToken(driver);
        assert.ok(second && second !== token, 'a new session token is kept');
      } finally {
        await host.close();
      }
    },
  );

  // Runs last: it changes the demo account's password.
  it('a password reset ends the sessions signed in before it', { timeout: 120_000 }, async () => {
    const newPassword = 'Another-pass-2026';
    const host = await openHost({ env });
    try {
      const { driver } = host;
      // The keyring still holds the session of the test before.
      const startFrom = service.lines.length;
      await forgetDeviceSession(driver);
      const code = await signInThroughForm(driver, service, DEMO_EMAIL, DEMO_PASSWORD, {
        captchaFrom: startFrom,
      });
      await typeInto(driver, 'input[name=code]', code);
      await driver.findElement(By.css('.login-submit')).click();
      await signedInAs(driver, DEMO_EMAIL);
      const oldToken = await keychainToken(driver);

      const reloadFrom = service.lines.length;
      await forgetDeviceSession(driver);
      const status = (token) =>
        driver.executeScript(
          `return window.__qvAutomation.net().then(({ bridgeFetch }) =>
             bridgeFetch('/api/auth/me', { headers: { Authorization: 'Bearer ' + arguments[0] } }))
           .then((response) => response.status);`,
          token,
        );
      assert.equal(await status(oldToken), 200);

      await clickText(driver, '.login-link', '忘记密码？');
      await waitFor(driver, () => document.querySelector('.login-heading')?.textContent === '忘记密码');
      const answer = await pictureAnswer(driver, service, reloadFrom);
      const resetSrc = await pictureSrc(driver);
      await typeInto(driver, 'input[name=email]', DEMO_EMAIL);
      await typeInto(driver, 'input[name=captcha]', answer);
      const from = service.lines.length;
      await driver.findElement(By.css('.login-submit')).click();
      await waitFor(driver, () => !!document.querySelector('input[name=new-password]'));
      const resetCode = await mailedCode(service, DEMO_EMAIL, 'reset', from);
      await typeInto(driver, 'input[name=code]', resetCode);
      await typeInto(driver, 'input[name=new-password]', newPassword);
      await typeInto(driver, 'input[name=confirm-password]', newPassword);
      const finishedFrom = service.lines.length;
      await driver.findElement(By.css('.login-submit')).click();
      await textShown(driver, '密码已重置，原有登录会话已失效，请使用新密码登录');
      assert.equal(await status(oldToken), 401);

      const code2 = await signInThroughForm(driver, service, DEMO_EMAIL, newPassword, {
        captchaFrom: finishedFrom,
        previousSrc: resetSrc,
      });
      await typeInto(driver, 'input[name=code]', code2);
      await driver.findElement(By.css('.login-submit')).click();
      await signedInAs(driver, DEMO_EMAIL);
    } finally {
      await host.close();
    }
  });
});
