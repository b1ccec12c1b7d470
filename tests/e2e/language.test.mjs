// The interface language in the real window: a choice made in another window switches the shown
// screen live to Traditional Chinese and to English and back, and the choice survives a reload. The
// converter and the dictionary are chunks of their own that the start-up code does not carry (the
// web view keeps no resource timing for the app:// scheme, so the built files are checked instead).
// With QV_SCREENSHOT_DIR set, a picture of the window is kept for each language.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { buildDir, openHost, run, waitFor } from './harness.mjs';
import { startService } from './demo-service.mjs';

const LANGUAGE_KEY = 'qv-interface-language';

// Another window storing a language: this window hears it as a storage event.
function chooseInOtherWindow(driver, language) {
  return driver.executeScript(
    `localStorage.setItem(arguments[0], arguments[1]);
     window.dispatchEvent(new StorageEvent('storage', { key: arguments[0], newValue: arguments[1], storageArea: localStorage }));`,
    LANGUAGE_KEY,
    language,
  );
}

// What the sign-in card shows and the document's language.
function shown(driver) {
  return driver.executeScript(`return {
    lang: document.documentElement.lang,
    card: document.querySelector('.login-card')?.innerText ?? '',
  };`);
}

// The sign-in tabs read as given, with the boot placeholder gone.
function tabsRead(driver, first, second) {
  return waitFor(
    driver,
    (a, b) => {
      const tabs = [...document.querySelectorAll('.login-tab')].map((tab) => tab.textContent);
      return !document.getElementById('boot-shell') && tabs[0] === a && tabs[1] === b;
    },
    { args: [first, second], timeoutMs: 15000 },
  );
}

async function picture(name) {
  const folder = process.env.QV_SCREENSHOT_DIR;
  if (folder) await run('import', ['-window', 'root', join(folder, `language-${name}.png`)]);
}

const HAN = /[\u3400-\u9fff]/;

describe('interface language', () => {
  let service;
  let env;
  before(async () => {
    service = await startService();
    env = { QV_SERVICE_ORIGIN: service.origin, QV_SERVICE_CERT: service.cert };
  });
  after(async () => {
    await service?.close();
  });

  it('builds the converter and the dictionary as chunks apart from the start-up code', () => {
    const dist = join(buildDir, 'interface', 'dist');
    const assets = readdirSync(join(dist, 'assets'));
    const read = (name) => readFileSync(join(dist, 'assets', name), 'utf8');
    const entry = readFileSync(join(dist, 'index.html'), 'utf8').match(/assets\/(index-[\w-]+\.js)/)[1];
    const converter = assets.find((name) => /^cn2t-[\w-]+\.js$/.test(name));
    const dictionary = assets.find((name) => /^interfaceEnglish-[\w-]+\.js$/.test(name));
    assert.ok(converter && dictionary, `language chunks missing among ${assets.join(', ')}`);
    // A phrase of the converter's dictionary and a row of the English dictionary mark each resource.
    const phrase = '复盘 復盤';
    const row = 'Language resources could not be loaded; please try again';
    assert.ok(read(converter).includes(phrase));
    assert.ok(read(dictionary).includes(row));
    for (const name of assets.filter(
      (file) => file.endsWith('.js') && file !== converter && file !== dictionary,
    )) {
      const code = read(name);
      assert.ok(!code.includes(phrase), `${name} carries the converter's dictionary`);
      assert.ok(!code.includes(row), `${name} carries the English dictionary`);
    }
    assert.ok(
      read(entry).includes(converter) && read(entry).includes(dictionary),
      'loaded from the entry on demand',
    );
  });

  it('switches the shown screen live and keeps the choice', { timeout: 120_000 }, async () => {
    const host = await openHost({ env });
    try {
      const { driver } = host;
      await tabsRead(driver, '登录', '注册');
      let now = await shown(driver);
      assert.equal(now.lang, 'zh-Hans');
      await picture('simplified');

      await chooseInOtherWindow(driver, 'zh-Hant');
      await tabsRead(driver, '登錄', '註冊');
      now = await shown(driver);
      assert.equal(now.lang, 'zh-Hant');
      assert.match(now.card, /密碼驗證通過後，需接收郵箱驗證碼完成登錄。/);
      await picture('traditional');

      await chooseInOtherWindow(driver, 'en');
      await tabsRead(driver, 'Sign in', 'Register');
      now = await shown(driver);
      assert.equal(now.lang, 'en');
      assert.ok(!HAN.test(now.card), `Chinese left on the English sign-in card: ${now.card}`);
      await picture('english');

      // The stored choice is the language of the next start.
      await driver.executeScript('location.reload();');
      await tabsRead(driver, 'Sign in', 'Register');
      now = await shown(driver);
      assert.equal(now.lang, 'en');

      await chooseInOtherWindow(driver, 'zh-Hans');
      await tabsRead(driver, '登录', '注册');
      assert.equal((await shown(driver)).lang, 'zh-Hans');
    } finally {
      await host.close();
    }
  });
});
