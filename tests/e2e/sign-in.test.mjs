// Signing in through the real form against the demo service: password, picture challenge and e-mail
// code; the sign-in survives a new window (keychain + web storage); signing out.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { openHost, run, waitFor } from './harness.mjs';
import { startService } from './demo-service.mjs';

const DEMO_EMAIL = 'demo@riduda.local';
const DEMO_PASSWORD = 'riduda-demo-2024';

// The newest e-mail code sent to an address for a purpose (mailbox.txt, one line a message).
async function mailedCode(service, address, purpose, after = 0) {
  const mailbox = join(service.data, 'mailbox.txt');
  const line = await service.line(new RegExp(`to=${address} purpose=${purpose} code=\\d{6}`), after);
  const code = line.match(/code=(\d{6})/)[1];
  assert.ok(existsSync(mailbox) && readFileSync(mailbox, 'utf8').includes(`code=${code}`));
  return code;
}

async function typeInto(driver, css, text) {
  const field = await driver.findElement(By.css(css));
  await field.clear();
  await field.sendKeys(text);
}

function textShown(driver, text) {
  return waitFor(driver, (wanted) => document.body.innerText.includes(wanted), { args: [text] });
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
        await waitFor(
          driver,
          () => !document.getElementById('boot-shell') && !!document.querySelector('.login-card'),
        );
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
        await waitFor(driver, (email) => document.querySelector('.app-owner')?.textContent === email, {
          args: [DEMO_EMAIL],
        });
        assert.equal(await driver.findElement(By.css('.app-sign-out')).getText(), '退出登录');
        // Never kept in web storage: only the marker.
        assert.equal(
          await driver.executeScript('return localStorage.getItem("qv_token")'),
          'native-session-v1',
        );
        await host.close();

        host = await openHost({ env });
        await waitFor(
          host.driver,
          (email) =>
            !document.getElementById('boot-shell') &&
            document.querySelector('.app-owner')?.textContent === email,
          { args: [DEMO_EMAIL] },
        );
        await host.driver.findElement(By.css('.app-sign-out')).click();
        await waitFor(
          host.driver,
          () => !!document.querySelector('.login-card') && !document.querySelector('.app-owner'),
        );
        assert.equal(await host.driver.executeScript('return localStorage.getItem("qv_token")'), null);
      } finally {
        await host.close();
      }
    },
  );
});
