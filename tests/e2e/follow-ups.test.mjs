// Follow-up questions in the real window against the real demo service: an answer streaming in and
// settling, one ask for a double press, the 429 countdown and its retry under the same request id,
// a stream cut after part of the answer, drafts kept per report with the exit question, a reply
// that arrives while another report is shown, and hostile answers that stay inert. One window and
// one sign-in; the service is restarted on the same port and data with each case's switches.
/* global MutationObserver, MouseEvent, location */
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { hostWindowId, openHost, run, waitFor, waitForWindows } from './harness.mjs';
import { openAnalysis } from './analysis-steps.mjs';
import { RestartableService } from './demo-service.mjs';
import { signIn, workspaceShown } from './sign-in-steps.mjs';

const START = '[data-start-analysis]';
const SEND = '[data-composer] [data-send]';
const DRAFT = '[data-composer] textarea';
const EXIT_TITLE = '^退出 RI Duda？$';
const PACE = ['--analysis-pace-ms', '150', '--analysis-cache-seconds', '0'];

const HOSTILE_ANSWER = [
  '<script>window.__qvPwned = 1</script>',
  '<img src=x onerror="window.__qvPwned = 1">',
  '<svg onload="window.__qvPwned = 1"></svg>',
  '[点我](javascript:window.__qvPwned=1) 与 <a href="javascript:window.__qvPwned=1">这里</a>',
  '',
  '- **先等回踩**',
].join('\n');

describe('follow-up questions', () => {
  let dir;
  let answerFile;
  let launcherFile;
  let service;
  let host;
  let driver;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'qv-follow-'));
    answerFile = join(dir, 'answer.md');
    launcherFile = join(dir, 'opened.txt');
    service = new RestartableService('qv-follow-service-');
    await service.start(['--log-requests', ...PACE]);
    host = await openHost({
      env: {
        QV_SERVICE_ORIGIN: service.origin,
        QV_SERVICE_CERT: service.cert,
        QV_TEST_LAUNCHER: launcherFile,
      },
    });
    driver = host.driver;
    await signIn(driver, service);
    await workspaceShown(driver);
  });
  after(async () => {
    await host?.close();
    await service?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  async function restart(args) {
    await service.kill();
    await service.start(['--log-requests', ...args]);
  }

  // A fresh report of the board, with its composer.
  async function analyse(symbol, timeframe) {
    await openAnalysis(driver, symbol, timeframe);
    await driver.findElement(By.css(START)).click();
    await waitFor(driver, (css) => !!document.querySelector(css), { args: [DRAFT], timeoutMs: 30_000 });
    return driver.executeScript(() => document.querySelector('[data-report-context]').textContent);
  }

  async function type(text) {
    const field = await driver.findElement(By.css(DRAFT));
    await field.clear();
    if (text) await field.sendKeys(text);
  }

  const answers = () =>
    driver.executeScript(() =>
      [...document.querySelectorAll('[data-follow-answer]')].map((node) => node.textContent),
    );

  it(
    'streams an answer, shows the progress with its seconds, and sends one ask for a double press',
    { timeout: 60_000 },
    async () => {
      await analyse('BTCUSDT', '1h');
      const from = service.lines.length;
      await driver.executeScript(() => {
        window.__answerLengths = [];
        window.__progress = [];
        const list = document.querySelector('[data-follow-up]');
        new MutationObserver(() => {
          const answer = document.querySelector('[data-follow-answer]');
          const length = answer?.textContent.length ?? 0;
          if (length && window.__answerLengths.at(-1) !== length) window.__answerLengths.push(length);
          const progress = document.querySelector('[data-follow-progress]')?.textContent;
          if (progress && window.__progress.at(-1) !== progress) window.__progress.push(progress);
        }).observe(list, { subtree: true, childList: true, characterData: true });
        const suggestion = [...list.querySelectorAll('.follow-suggestions button')].find(
          (button) => button.textContent === '现在怎么做？',
        );
        suggestion.click();
        suggestion.click();
      });
      await waitFor(
        driver,
        () =>
          !!document.querySelector('[data-follow-answer]:not(.is-streaming)') &&
          !document.querySelector('[data-follow-progress]'),
        { timeoutMs: 30_000 },
      );
      const lengths = await driver.executeScript(() => window.__answerLengths);
      assert.ok(lengths.length >= 2 && lengths[0] < lengths.at(-1), `answer seen growing: ${lengths}`);
      const progress = await driver.executeScript(() => window.__progress);
      assert.ok(
        progress.some((text) => /^AI 正在解答已用时 \d+ 秒$/.test(text) || /已用时 \d+ 秒$/.test(text)),
        JSON.stringify(progress),
      );
      assert.equal(
        service.lines.slice(from).filter((line) => line.startsWith('[panjie] ask start')).length,
        1,
      );
      assert.deepEqual(
        await driver.executeScript(() =>
          [...document.querySelectorAll('.follow-question')].map((n) => n.textContent),
        ),
        ['现在怎么做？'],
      );
    },
  );

  it(
    'counts down after a 429 on both buttons, puts the question back and retries under the same id',
    { timeout: 90_000 },
    async () => {
      await restart([...PACE, '--test-fail', 'POST:/panjie/ask:429:1', '--test-retry-after', '3']);
      await analyse('ETHUSDT', '4h');
      await type('止损放在哪里？');
      await driver.findElement(By.css(SEND)).click();
      const refused = await service.line(/^\[test-fail\] POST \/panjie\/ask 429 request_id=/);
      await waitFor(driver, () =>
        /^\d秒后重试$/.test(document.querySelector('[data-follow-retry]')?.textContent ?? ''),
      );
      assert.match(await driver.findElement(By.css(SEND)).getText(), /^\d秒$/);
      assert.equal(await driver.findElement(By.css(DRAFT)).getAttribute('value'), '止损放在哪里？');
      await waitFor(driver, (css) => document.querySelector(css)?.textContent === '发送', {
        args: [SEND],
        timeoutMs: 10_000,
      });
      await driver.findElement(By.css(SEND)).click();
      await service.line(
        new RegExp(`^\\[panjie\\] ask start request_id=${refused.split('request_id=')[1]} `),
      );
      await waitFor(driver, () => !!document.querySelector('[data-follow-answer]:not(.is-streaming)'), {
        timeoutMs: 30_000,
      });
      assert.equal(await driver.executeScript(() => document.querySelector('[data-follow-failed]')), null);
    },
  );

  it(
    'drops a partial answer when its stream is cut and leaves only the failed notice',
    { timeout: 90_000 },
    async () => {
      await restart([
        ...PACE,
        '--test-drop-answer-after',
        '2',
        '--test-fail',
        'GET:/panjie/requests/{kind}/{request_id}:500',
      ]);
      await analyse('SOLUSDT', '1h');
      await type('为什么？');
      await driver.findElement(By.css(SEND)).click();
      await waitFor(driver, () => !!document.querySelector('[data-follow-failed]'), { timeoutMs: 60_000 });
      assert.deepEqual(await answers(), []);
      assert.equal(await driver.findElement(By.css(DRAFT)).getAttribute('value'), '为什么？');
    },
  );

  it(
    'keeps each report\u2019s draft, and asks before closing while one is unsent',
    { timeout: 90_000 },
    async () => {
      await restart(PACE);
      await analyse('BNBUSDT', '1h');
      await type('回踩到哪里？');
      await openAnalysis(driver, 'XRPUSDT', '1h');
      await driver.findElement(By.css(START)).click();
      await waitFor(driver, (css) => !!document.querySelector(css), { args: [DRAFT], timeoutMs: 30_000 });
      assert.equal(await driver.findElement(By.css(DRAFT)).getAttribute('value'), '');
      await openAnalysis(driver, 'BNBUSDT', '1h');
      await waitFor(driver, (css) => document.querySelector(css)?.value === '回踩到哪里？', {
        args: [DRAFT],
      });
      assert.equal(
        await driver.executeScript(() => document.querySelector('[data-coin-screen]').dataset.unsentDraft),
        'true',
      );
      const id = await hostWindowId();
      await run('wmctrl', ['-i', '-c', id]);
      const [question] = await waitForWindows(EXIT_TITLE, { visible: true });
      await run('xdotool', ['windowfocus', '--sync', question]);
      await run('xdotool', ['key', 'alt+n']);
      await type('');
    },
  );

  it(
    'tells about a reply that arrives while another report is shown, and shows it',
    { timeout: 90_000 },
    async () => {
      await restart(['--analysis-pace-ms', '400', '--analysis-cache-seconds', '0']);
      await analyse('DOGEUSDT', '1h');
      await type('下一步？');
      await driver.findElement(By.css(SEND)).click();
      await openAnalysis(driver, 'ADAUSDT', '1h');
      await waitFor(
        driver,
        () =>
          /的追问已回复，保存在原报告中$/.test(
            document.querySelector('[data-reply-elsewhere] span')?.textContent ?? '',
          ),
        { timeoutMs: 30_000 },
      );
      await driver.findElement(By.css('[data-reply-elsewhere] button')).click();
      await waitFor(
        driver,
        () =>
          !!document.querySelector('[data-coin-screen="DOGEUSDT"]') &&
          !!document.querySelector('[data-follow-answer]') &&
          !document.querySelector('[data-reply-elsewhere]'),
        { timeoutMs: 20_000 },
      );
    },
  );

  it('keeps hostile answers inert, streamed and final', { timeout: 90_000 }, async () => {
    writeFileSync(answerFile, HOSTILE_ANSWER);
    await restart([...PACE, '--test-answer-text', answerFile]);
    await analyse('LTCUSDT', '1h');
    await type('安全吗？');
    await driver.findElement(By.css(SEND)).click();
    await waitFor(driver, () => !!document.querySelector('[data-follow-answer].is-streaming'), {
      timeoutMs: 30_000,
    });
    // A link inside an answer still arriving goes nowhere.
    await driver.executeScript(() => document.querySelector('[data-follow-answer] a')?.click());
    await waitFor(driver, () => !!document.querySelector('[data-follow-answer]:not(.is-streaming)'), {
      timeoutMs: 30_000,
    });
    await driver.executeScript(() => {
      for (const element of document.querySelectorAll('[data-follow-answer] *')) {
        element.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
        if (element.localName !== 'a') element.click();
      }
      for (const link of document.querySelectorAll('[data-follow-answer] a')) link.click();
    });
    const found = await driver.executeScript(() => ({
      pwned: window.__qvPwned ?? null,
      forbidden: document.querySelectorAll(
        '[data-follow-answer] script, [data-follow-answer] img, [data-follow-answer] svg, [data-follow-answer] [onerror], [data-follow-answer] [onload]',
      ).length,
      javascriptLinks: [...document.querySelectorAll('[data-follow-answer] a')].filter((a) =>
        (a.getAttribute('href') ?? '').toLowerCase().startsWith('javascript:'),
      ).length,
      bold: document.querySelector('[data-follow-answer] strong')?.textContent ?? null,
      protocol: location.protocol,
    }));
    assert.deepEqual(found, {
      pwned: null,
      forbidden: 0,
      javascriptLinks: 0,
      bold: '先等回踩',
      protocol: 'app:',
    });
    assert.equal(existsSync(launcherFile), false, 'the launcher was not called');
  });
});
