// Reports and plan cards in the real window, from the real demo service through the real client:
// hostile report text renders inert, a report's https link leaves through the host's launcher, the
// copy buttons reach the system clipboard with exact values, and a waiting plan runs out on screen by
// itself. One window and one sign-in; the service reads the report text from one file, rewritten
// before each analysis, and gives every plan the execution format and a deadline 30 s ahead.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  copyFileSync,
  existsSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { openHost, root, run, waitFor } from './harness.mjs';
import { RestartableService } from './demo-service.mjs';
import { signIn, workspaceShown } from './sign-in-steps.mjs';

const HOSTILE = join(root, 'tests', 'fixtures', 'hostile-reports');
const BOARD = { symbol: 'BTCUSDT', school: '缠论', timeframe: '1h' };
const MOUNT = '#qv-automation-interpretation';

// What may remain in rendered service text, written out here rather than taken from the sanitiser.
const SAFE_ELEMENTS =
  'a abbr b blockquote br caption code dd del div dl dt em h1 h2 h3 h4 h5 h6 hr i ins kbd li mark ol p pre s small span strong sub sup table tbody td tfoot th thead tr u ul';
const SAFE_ATTRIBUTES = 'align colspan rowspan start title';

// A reference plan whose entry needs more digits than a number's shortest text shows.
const TINY_ENTRY = {
  analysis: {
    school: '波浪理论',
    plans: [
      {
        label: '主浪型 · 做多',
        direction: '做多',
        side: 'long',
        entry: 1.5e-7,
        stop_loss: 1.2e-7,
        tp1: 2e-7,
        tp2: 2.5e-7,
        rr1: 1.5,
        rr2: 3,
        status: 'waiting',
        valid_until: '2099-01-01T00:00:00Z',
      },
    ],
  },
  packet: { symbol: 'BTCUSDT', school: '波浪理论', timeframe: '1h', reference_price: 1.45e-7 },
  history_id: 7,
  analyzed_at: '2026-03-18T13:47:21Z',
};

// A report with every kind of formatting a report uses.
const FORMATTED_REPORT = `## 盘面结论

**结论：**1小时中枢 ZG 65420、ZD 64380 维持，BOS 后回踩观察，*三买*确认前不追高。

- 第一目标 66100，净RR 1.8
- 第二目标 66800，净RR 2.6
  1. 15分钟确认：放量站上中枢上沿
  2. 4小时背景：趋势向上

| 位置 | 价格 | 说明 |
| --- | ---: | --- |
| 中枢上沿 ZG | 65420 | 三买观察位 |
| 止损 | 63900 | 1.2 倍 ATR(14) |

止损按 \`entry - 1.2 * atr14\` 计算：

\`\`\`
stop = 65020 - 1.2 * 930
\`\`\`

> 只认1小时收盘，盘中触价不算确认。
`;

// A plan whose short side cannot pay for its risk: the card shows that branch demoted.
const DEMOTED_BRANCH = {
  analysis: {
    school: '形态学',
    current_plan: {
      school: '形态学',
      timeframe: '1h',
      preferred_side: 'long',
      action: '等待回踩确认',
      reason: '1小时上升结构，回踩颈线确认后做多。',
      branches: {
        long: {
          label: '做多顺势方案',
          direction: '做多',
          side: 'long',
          entry: 65020,
          entry_zone: [64900, 65140],
          stop_loss: 63900,
          tp1: 66900,
          tp2: 68100,
          rr1: 1.6,
          rr2: 2.7,
          trigger: '1小时收盘站上颈线 65140',
          invalidation: '1小时收盘跌破 63900',
          valid_until: '2099-01-01T00:00:00Z',
          status: 'waiting',
        },
        short: {
          label: '做空逆势备选',
          direction: '做空',
          side: 'short',
          entry: 64200,
          stop_loss: 65300,
          tp1: 63900,
          tp2: 63700,
          rr1: 0.27,
          rr2: 0.45,
          trigger: '1小时收盘跌破 64200',
          invalidation: '1小时收盘站回 65300',
          valid_until: '2099-01-01T00:00:00Z',
          status: 'waiting',
        },
      },
    },
  },
  packet: { symbol: 'BTCUSDT', school: '形态学', timeframe: '1h', reference_price: 65080 },
  history_id: 8,
  analyzed_at: '2026-03-18T13:47:21Z',
};

const clipboard = () => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8' });
function setClipboard(text) {
  execFileSync('xclip', ['-i', '-selection', 'clipboard'], {
    input: text,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
}

// Polls until the clipboard holds something else than `previous`; answers it.
async function clipboardAfter(driver, previous, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const text = clipboard();
    if (text !== previous) return text;
    const manual = await driver.executeScript(() => !!document.querySelector('.copy-dialog'));
    if (manual) throw new Error('the copy fell back to the manual copy dialog');
    if (Date.now() > deadline) throw new Error('nothing reached the clipboard');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

describe('reports and plan cards', () => {
  let dir;
  let reportFile;
  let launcherFile;
  let service;
  let host;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'qv-report-cards-'));
    reportFile = join(dir, 'report.md');
    launcherFile = join(dir, 'opened.txt');
    writeFileSync(reportFile, '## 盘面\n\n等待。\n');
    service = new RestartableService('qv-report-cards-service-');
    await service.start([
      '--analysis-pace-ms',
      '0',
      '--test-analysis-text',
      reportFile,
      '--test-plan-format',
      'execution',
      '--test-plan-valid-seconds',
      '30',
    ]);
    host = await openHost({
      env: {
        QV_SERVICE_ORIGIN: service.origin,
        QV_SERVICE_CERT: service.cert,
        QV_TEST_LAUNCHER: launcherFile,
      },
    });
    await signIn(host.driver, service);
    await workspaceShown(host.driver);
  });
  after(async () => {
    await host?.close();
    await service?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  // Analyses the board with the given report text and shows the result in the test container.
  async function analyseWith(text, options = {}) {
    writeFileSync(reportFile, text);
    const outcome = await host.driver.executeScript(
      `return window.__qvAutomation.interpretation().then((hooks) => hooks.analyseAndMount(arguments[0], arguments[1]));`,
      BOARD,
      options,
    );
    assert.equal(outcome.ok, true, JSON.stringify(outcome));
    return outcome;
  }

  const launched = () => (existsSync(launcherFile) ? readFileSync(launcherFile, 'utf8') : '');

  describe('hostile report text, through the report and the streaming paths', () => {
    for (const file of readdirSync(HOSTILE).filter((name) => name.endsWith('.md'))) {
      it(file, async () => {
        const { driver } = host;
        const start = await driver.executeScript(() => {
          delete window.__qvPwned;
          return window.location.href;
        });
        const launchedBefore = launched();
        copyFileSync(join(HOSTILE, file), reportFile);
        await analyseWith(readFileSync(reportFile, 'utf8'), { streaming: true });
        // Pokes every element the way a user would (links aside: following them is another case),
        // lets two frames pass, and lists what should not be there.
        const seen = await driver.executeScript(
          `const [mount, safeElements, safeAttributes] = arguments;
           const elements = new Set(safeElements.split(' '));
           const attributes = new Set(safeAttributes.split(' '));
           const found = [];
           const parts = [...document.querySelectorAll(mount + ' section[data-part=report], ' + mount + ' section[data-part=streaming]')];
           for (const part of parts) {
             const links = part.dataset.part === 'report' ? 'https' : 'none';
             for (const element of part.querySelector('.report-html').querySelectorAll('*')) {
               if (!elements.has(element.localName) || element.namespaceURI !== 'http://www.w3.org/1999/xhtml')
                 found.push(part.dataset.part + ': element ' + element.localName);
               for (const { name, value } of Array.from(element.attributes)) {
                 if (name === 'href' && links === 'https' && element.localName === 'a') {
                   const url = new URL(value);
                   if (url.protocol !== 'https:' || url.username || url.password) found.push(part.dataset.part + ': href ' + value);
                 } else if (!attributes.has(name)) {
                   found.push(part.dataset.part + ': attribute ' + element.localName + '[' + name + ']');
                 }
               }
               if (element.localName !== 'a') element.click();
               element.focus?.();
               element.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
               element.dispatchEvent(new PointerEvent('pointerenter'));
             }
           }
           return new Promise((resolve) =>
             requestAnimationFrame(() => requestAnimationFrame(() => resolve({
               parts: parts.length,
               text: parts.map((part) => part.textContent.length),
               found,
               pwned: window.__qvPwned ?? null,
               href: window.location.href,
               baseURI: document.baseURI,
             }))));`,
          MOUNT,
          SAFE_ELEMENTS,
          SAFE_ATTRIBUTES,
        );
        assert.equal(seen.parts, 2);
        assert.ok(
          seen.text.every((length) => length > 0),
          'both paths showed the text',
        );
        assert.deepEqual(seen.found, []);
        assert.equal(seen.pwned, null);
        assert.equal(seen.href, start);
        assert.equal(seen.baseURI, start);
        assert.equal(launched(), launchedBefore, 'nothing went to the browser');
      });
    }
  });

  it('sends an https link of a report to the browser and keeps the window where it is', async () => {
    const { driver } = host;
    await analyseWith('## 参考\n\n详见[交易说明](https://example.com/guide?x=1)。\n');
    const start = await driver.executeScript(() => window.location.href);
    const before = launched();
    await driver.findElement(By.css(`${MOUNT} [data-part=report] a[href]`)).click();
    const deadline = Date.now() + 10000;
    while (launched() === before && Date.now() < deadline)
      await new Promise((resolve) => setTimeout(resolve, 50));
    assert.equal(launched().slice(before.length), 'https://example.com/guide?x=1\n');
    assert.equal(await driver.executeScript(() => window.location.href), start);
  });

  it('copies a price as its exact decimal text', async () => {
    const { driver } = host;
    const outcome = await driver.executeScript(
      `return window.__qvAutomation.interpretation().then((hooks) => hooks.mountResult(arguments[0], arguments[1]));`,
      TINY_ENTRY,
      BOARD,
    );
    assert.deepEqual(outcome, { ok: true, format: 'plans' });
    setClipboard('before the copy');
    await driver.findElement(By.css(`${MOUNT} button[aria-label="复制入场参考"]`)).click();
    assert.equal(await clipboardAfter(driver, 'before the copy'), '0.00000015');
  });

  it('copies the full plan of a real analysis', async () => {
    const { driver } = host;
    await analyseWith('## 盘面\n\n等待确认。\n');
    setClipboard('before the copy');
    await driver.findElement(By.css(`${MOUNT} button[aria-label="复制完整方案"]`)).click();
    const text = await clipboardAfter(driver, 'before the copy');
    assert.ok(text.startsWith('RI Duda · 方案\n交易对：BTCUSDT\n'), text.slice(0, 200));
  });

  it(
    'turns a waiting plan over when its entry conditions run out, with no other event',
    { timeout: 90_000 },
    async () => {
      const { driver } = host;
      const outcome = await analyseWith('## 盘面\n\n等待确认。\n');
      assert.equal(outcome.format, 'execution_plan');
      const summary = () =>
        document.querySelector('#qv-automation-interpretation .plan-state')?.textContent ?? '';
      const waiting = await driver.executeScript(`return (${summary})();`);
      assert.ok(!waiting.includes('入场条件已到期'), waiting);
      await waitFor(
        driver,
        () =>
          document
            .querySelector('#qv-automation-interpretation .plan-state')
            ?.textContent.includes('入场条件已到期'),
        {
          timeoutMs: 45_000,
        },
      );
      await driver
        .findElement(
          By.xpath(`//*[@id="qv-automation-interpretation"]//button[normalize-space()="重新解盘"]`),
        )
        .click();
      await waitFor(
        driver,
        () => document.getElementById('qv-automation-interpretation').dataset.reanalyze === '1',
      );
    },
  );

  // For a person to look at, when QV_E2E_SCREENSHOTS names a folder: each card, a demoted branch and a
  // formatted report, in the light and the dark theme.
  describe('screenshots', { skip: !process.env.QV_E2E_SCREENSHOTS }, () => {
    const shots = process.env.QV_E2E_SCREENSHOTS;
    const hooks = (name, ...args) =>
      host.driver.executeScript(
        `const [name, ...args] = arguments;
         return window.__qvAutomation.interpretation().then((hooks) => hooks[name](...args));`,
        name,
        ...args,
      );
    async function shoot(name, part) {
      for (const theme of ['light', 'dark']) {
        await hooks('setTheme', theme);
        await host.driver.executeScript(
          `document.querySelector(arguments[0] + ' [data-part=' + arguments[1] + ']').scrollIntoView();
           return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));`,
          MOUNT,
          part,
        );
        await run('import', ['-window', 'root', join(shots, `${name}-${theme}.png`)]);
      }
    }
    async function restartWith(format) {
      await service.kill();
      await service.start([
        '--analysis-pace-ms',
        '0',
        '--test-analysis-text',
        reportFile,
        '--test-plan-format',
        format,
      ]);
    }

    it('a formatted report and the execution card', async () => {
      await analyseWith(FORMATTED_REPORT);
      await shoot('report', 'report');
      await shoot('execution-card', 'plans');
    });
    it('the current card, the reference card and a demoted branch', { timeout: 60_000 }, async () => {
      await restartWith('current');
      await analyseWith(FORMATTED_REPORT);
      await shoot('current-card', 'plans');
      await restartWith('plans');
      await analyseWith(FORMATTED_REPORT);
      await shoot('reference-card', 'plans');
      assert.deepEqual(await hooks('mountResult', DEMOTED_BRANCH, BOARD), {
        ok: true,
        format: 'current_plan',
      });
      await shoot('demoted-branch', 'plans');
      await hooks('setTheme', 'system');
    });
  });
});
