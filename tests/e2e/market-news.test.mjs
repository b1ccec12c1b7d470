// The market screen's news side in the real window against the real demo service: the news tab with
// its macro strip, carousel and lists; the carousel's own moves and holds; the calendar's visible
// events; the news scene's older pages; the reader (a translation being prepared, a failing detail,
// the source link through the launcher); a failing source with its delay note; and the hostile
// article rendered inert. One window and one sign-in; the service runs with the request log and a
// faults file, and is restarted once with hostile texts. Screenshots, light and dark, go to shots/.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { openHost, root, run, waitFor } from './harness.mjs';
import { RestartableService } from './demo-service.mjs';
import { signIn, workspaceShown } from './sign-in-steps.mjs';

const SHOTS = join(root, 'shots');
const ARGS = (faults) => ['--log-requests', '--test-faults', faults];

// The calendar's events that must not be shown: published without a pin, released 25 h ago, and
// the meeting dated yesterday in New York.
const HIDDEN_EVENTS = ['美国成屋销售总数年化', '美国耐用品订单月率', '美联储议息会议（首日）'];
const PREPARING_TITLE = 'Solaris 基金会公布生态激励计划第二阶段细节';

const position = (driver) =>
  driver.executeScript(() => document.querySelector('.mk-position')?.textContent ?? '');

describe('market news', () => {
  let dir;
  let faults;
  let launcherFile;
  let service;
  let host;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'qv-market-news-'));
    faults = join(dir, 'faults.txt');
    launcherFile = join(dir, 'opened.txt');
    writeFileSync(faults, '');
    mkdirSync(SHOTS, { recursive: true });
    service = new RestartableService('qv-market-news-service-');
    await service.start(ARGS(faults));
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

  const launched = () => (existsSync(launcherFile) ? readFileSync(launcherFile, 'utf8') : '');
  const requestCount = (pattern) => service.lines.filter((line) => pattern.test(line)).length;

  // The screen as a person sees it, light and dark (the X root window: a driver screenshot under an
  // open dialog takes many seconds).
  async function shoot(name) {
    const { driver } = host;
    for (const theme of ['light', 'dark']) {
      await driver.executeScript((value) => {
        document.documentElement.dataset.theme = value;
      }, theme);
      // Two frames: the new colours are painted before the picture is taken.
      await driver.executeAsyncScript((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      await run('import', ['-window', 'root', join(SHOTS, `${name}-${theme}.png`)]);
    }
    await driver.executeScript(() => {
      document.documentElement.dataset.theme = 'light';
    });
  }

  // Clicks an element after bringing it to the middle of its scroll box (a plain click scrolls it to
  // the top edge, under the window's header bar).
  async function clickCentered(locator) {
    const element = await host.driver.findElement(typeof locator === 'string' ? By.css(locator) : locator);
    await host.driver.executeScript((target) => target.scrollIntoView({ block: 'center' }), element);
    await element.click();
  }

  async function closeReader() {
    await host.driver.findElement(By.css('.nw-m-x')).click();
    await waitFor(host.driver, () => !document.querySelector('.nw-dialog'));
  }

  it(
    '#/market shows the macro strip, "1 / 6" and the lists, and moves on by itself after about 12 s',
    { timeout: 60_000 },
    async () => {
      const { driver } = host;
      const openedAt = Date.now();
      await driver.executeScript(() => {
        window.location.hash = '#/market';
      });
      // Every source has arrived: the carousel, the strip and both lists.
      await waitFor(
        driver,
        () =>
          document.querySelector('.mk-position')?.textContent === '1 / 6' &&
          !!document.querySelector('.mk-strip') &&
          document.querySelectorAll('.mk-news .mk-row').length === 11,
        { timeoutMs: 20000 },
      );
      const view = await driver.executeScript(() => ({
        strip: document.querySelector('.mk-strip')?.textContent ?? '',
        events: document.querySelectorAll('.mk-news .mk-columns .mk-card:first-child .mk-row').length,
        macro: [...document.querySelectorAll('.mk-news .mk-columns .mk-card:last-child .mk-row')].map(
          (row) => row.textContent,
        ),
        slides: document.querySelectorAll('.fn-slide').length,
        hidden: [...document.querySelectorAll('.fn-slide')].map((slide) => [
          slide.getAttribute('aria-hidden'),
          slide.inert,
        ]),
      }));
      assert.match(view.strip, /^◷\d+分钟后 · 美国ISM制造业PMI/);
      assert.equal(view.events, 8);
      assert.equal(view.macro.length, 3);
      assert.ok(
        view.macro.every((text) => /前值 .+\u3000预期 /.test(text)),
        JSON.stringify(view.macro),
      );
      assert.equal(view.slides, 6);
      assert.deepEqual(view.hidden, [[null, false], ...Array(5).fill(['true', true])]);
      await shoot('news-tab');
      await waitFor(driver, () => document.querySelector('.mk-position')?.textContent === '2 / 6', {
        timeoutMs: 20000,
      });
      // The first hold runs from the carousel's creation, when the screen opened.
      const waited = Date.now() - openedAt;
      assert.ok(waited >= 11_000 && waited <= 18_000, `advanced after ${waited} ms`);
    },
  );

  it(
    'moves by arrows, dots and keys, and holds while hovered or while the reader is open',
    { timeout: 90_000 },
    async () => {
      const { driver } = host;
      await driver.findElement(By.css('.fn-arrow[aria-label="下一条重点快讯"]')).click();
      await waitFor(driver, () => document.querySelector('.mk-position')?.textContent === '3 / 6');
      await driver.findElement(By.css('.fn-dot[aria-label="查看第5条重点快讯"]')).click();
      await waitFor(driver, () => document.querySelector('.mk-position')?.textContent === '5 / 6');
      await driver.findElement(By.css('.fn-arrow[aria-label="上一条重点快讯"]')).click();
      await waitFor(driver, () => document.querySelector('.mk-position')?.textContent === '4 / 6');
      await driver.executeScript(() => document.querySelector('.fn-track').focus());
      await driver.actions().sendKeys('\uE014').perform(); // Arrow Right
      await waitFor(driver, () => document.querySelector('.mk-position')?.textContent === '5 / 6');
      await driver.actions().sendKeys('\uE012').perform(); // Arrow Left
      await waitFor(driver, () => document.querySelector('.mk-position')?.textContent === '4 / 6');
      // The track settles on the current slide.
      await waitFor(driver, () => {
        const track = document.querySelector('.fn-track');
        return Math.abs(track.scrollLeft - 3 * track.clientWidth) < 1;
      });

      // The pointer over the card holds it (past the 20 s hold of the manual moves and 12 s more).
      await driver
        .actions()
        .move({ origin: driver.findElement(By.css('.fn-card')) })
        .perform();
      await assert.rejects(
        waitFor(driver, () => document.querySelector('.mk-position')?.textContent !== '4 / 6', {
          timeoutMs: 24_000,
        }),
      );
      // The reader open holds it too; focus leaves the card with the dialog.
      await driver.findElement(By.css('.fn-slide.is-current .fn-open')).click();
      await waitFor(driver, () => !!document.querySelector('.nw-dialog'));
      await driver.actions().move({ x: 5, y: 5 }).perform();
      await assert.rejects(
        waitFor(driver, () => document.querySelector('.mk-position')?.textContent !== '4 / 6', {
          timeoutMs: 14_000,
        }),
      );
      await shoot('reader-article');
      await closeReader();
      assert.equal(await position(driver), '4 / 6');
    },
  );

  it('the source link reaches the launcher and the page stays put', async () => {
    const { driver } = host;
    const before = launched();
    const href = await driver.executeScript(() => window.location.href);
    await driver.findElement(By.css('.fn-slide.is-current .fn-open')).click();
    await waitFor(driver, () => !!document.querySelector('.nw-source-link'));
    const link = await driver.executeScript(() =>
      document.querySelector('.nw-source-link').getAttribute('href'),
    );
    await driver.findElement(By.css('.nw-source-link')).click();
    const deadline = Date.now() + 10_000;
    while (launched() === before && Date.now() < deadline)
      await new Promise((resolve) => setTimeout(resolve, 50));
    assert.equal(launched().slice(before.length), `${link}\n`);
    assert.match(link, /^https:\/\/[^/@]+\.example\.(com|org|net)\//);
    assert.equal(await driver.executeScript(() => window.location.href), href);
    await closeReader();
  });

  it('the calendar lists exactly the visible events', async () => {
    const { driver } = host;
    await clickCentered(By.xpath("//button[normalize-space()='完整日历 ›']"));
    await waitFor(driver, () => document.querySelectorAll('.mk-cal-row').length > 0);
    const rows = await driver.executeScript(() =>
      [...document.querySelectorAll('.mk-cal-row')].map((row) => ({
        title: row.querySelector('.mk-cal-title').textContent,
        when: row.querySelector('.mk-cal-when').textContent,
        pinned: row.classList.contains('is-pinned'),
      })),
    );
    const titles = rows.map((row) => row.title);
    assert.equal(rows.length, 17, JSON.stringify(titles));
    for (const hidden of HIDDEN_EVENTS) assert.ok(!titles.includes(hidden), hidden);
    assert.deepEqual(titles.slice(0, 2), ['美国初请失业金人数', '美国ADP就业人数']);
    assert.deepEqual(
      rows.filter((row) => row.pinned).map((row) => row.title),
      ['美国初请失业金人数', '美国ADP就业人数'],
    );
    const awaiting = rows.filter((row) => row.when.endsWith(' · 结果待同步')).map((row) => row.title);
    assert.deepEqual(awaiting, ['美国零售销售月率']);
    const meeting = rows.find((row) => row.title === '美联储议息会议（次日）');
    assert.match(meeting.when, /· 美东日期$/);
    await shoot('calendar');
    const cpi = await driver.findElement(
      By.xpath("//li[contains(@class,'mk-cal-row')][.//span[text()='美国CPI年率']]"),
    );
    await driver.executeScript((row) => row.scrollIntoView({ block: 'center' }), cpi);
    await cpi.click();
    await waitFor(driver, () => document.querySelector('.nw-dialog')?.dataset.mode === 'macro');
    await shoot('reader-macro');
    await closeReader();
    await clickCentered('.mk-back');
    await waitFor(driver, () => !!document.querySelector('.mk-position'));
  });

  it('"加载更早的快讯" appends older items in order without repeats', async () => {
    const { driver } = host;
    await clickCentered(By.xpath("//button[normalize-space()='全部快讯 ›']"));
    await waitFor(driver, () => document.querySelectorAll('.mk-archive .mk-row').length >= 30);
    const rowsOf = () =>
      driver.executeScript(() =>
        [...document.querySelectorAll('.mk-archive .mk-row')].map((row) => [
          row.dataset.id,
          Number(row.dataset.published),
        ]),
      );
    const first = await rowsOf();
    await clickCentered(By.xpath("//button[normalize-space()='加载更早的快讯']"));
    await waitFor(driver, (count) => document.querySelectorAll('.mk-archive .mk-row').length > count, {
      args: [first.length],
    });
    const rows = await rowsOf();
    assert.ok(rows.length >= 59, `${rows.length} rows`);
    assert.equal(new Set(rows.map(([id]) => id)).size, rows.length, 'no repeats');
    assert.deepEqual(rows.slice(0, first.length), first, 'the first page stays first');
    for (let i = 1; i < rows.length; i += 1) assert.ok(rows[i - 1][1] >= rows[i][1], `order at ${i}`);
    assert.equal(requestCount(/^\[request\] GET \/v1\/news\/archive\?limit=30&cursor=[0-9a-f]+ 200$/), 1);
  });

  it('an article whose translation is being prepared says so, then shows its text', async () => {
    const { driver } = host;
    await clickCentered(
      By.xpath(`//li[contains(@class,'mk-row')][.//span[text()='${PREPARING_TITLE}']]/button`),
    );
    await waitFor(driver, () => document.body.textContent.includes('译文正在准备，当前展示已有内容。'));
    const paragraphsBefore = await driver.executeScript(() => document.querySelectorAll('.nw-body p').length);
    await driver.findElement(By.xpath("//button[normalize-space()='重新读取正文']")).click();
    await waitFor(
      driver,
      (before) =>
        !document.body.textContent.includes('译文正在准备') &&
        !document.querySelector('.nw-reload') &&
        document.querySelectorAll('.nw-body p').length > before,
      { args: [paragraphsBefore] },
    );
    await closeReader();
  });

  it('a failing detail keeps the summary and offers a retry', async () => {
    const { driver } = host;
    writeFileSync(faults, 'GET:/v1/news/detail:503\n');
    const row = await driver.executeScript(() => {
      const rows = [...document.querySelectorAll('.mk-archive .mk-row')];
      const chosen = rows[12];
      return { id: chosen.dataset.id, summary: chosen.querySelector('.mk-row-summary').textContent };
    });
    await clickCentered(`.mk-archive .mk-row[data-id="${row.id}"] button`);
    await waitFor(driver, () => document.body.textContent.includes('暂时无法读取正文，可重试。'));
    const shown = await driver.executeScript(() => document.querySelector('.nw-body').textContent);
    assert.equal(shown, row.summary);
    assert.ok(await driver.findElement(By.css('.nw-reload')).isDisplayed());
    writeFileSync(faults, '');
    await closeReader();
    await clickCentered('.mk-back');
    await waitFor(driver, () => !!document.querySelector('.mk-position'));
  });

  it(
    'a failing source shows the delay note, keeps the lists, and "重试" asks again at once',
    { timeout: 60_000 },
    async () => {
      const { driver } = host;
      // A refusal (4xx) fails the source without holding the path back, so the retry reaches the service.
      writeFileSync(faults, 'GET:/v1/news/list:404\n');
      const before = await driver.executeScript(() => document.querySelectorAll('.fn-slide').length);
      await driver.executeScript(() => {
        window.location.hash = '#/home';
      });
      await driver.executeScript(() => {
        window.location.hash = '#/market';
      });
      await waitFor(driver, () => !!document.querySelector('.mk-delay'), { timeoutMs: 40_000 });
      assert.equal(await driver.executeScript(() => document.querySelectorAll('.fn-slide').length), before);
      const from = service.lines.length;
      await clickCentered(By.css('.mk-delay .mk-link'));
      await service.line(/^\[request\] GET \/v1\/news\/list\?kind=crypto&limit=30 404$/, from, 3_000);
      writeFileSync(faults, '');
      await clickCentered(By.css('.mk-delay .mk-link'));
      await waitFor(driver, () => !document.querySelector('.mk-delay'));
    },
  );

  it(
    'hostile service text stays text: no element, handler or unsafe link comes from it',
    { timeout: 60_000 },
    async () => {
      const { driver } = host;
      await service.kill();
      await service.start([...ARGS(faults), '--test-hostile-texts']);
      await driver.executeScript(() => {
        window.location.hash = '#/market';
      });
      await clickCentered(By.xpath("//button[normalize-space()='全部快讯 ›']"));
      // The page may answer a reload from its last read for a few seconds: reload until the restarted
      // service's list is in.
      await waitFor(
        driver,
        () => {
          if (document.querySelector('.mk-archive .mk-row[data-id^="h"]')) return true;
          const reload = [...document.querySelectorAll('.mk-scene-head button')].find(
            (button) => button.textContent === '刷新',
          );
          reload?.click();
          return false;
        },
        { timeoutMs: 20_000 },
      );
      await clickCentered('.mk-archive .mk-row[data-id^="h"] button');
      await waitFor(
        driver,
        () => document.querySelector('.nw-dialog') && !document.body.textContent.includes('正在补齐正文'),
      );
      const seen = await driver.executeScript(() => {
        const found = [];
        const scope = [...document.querySelectorAll('.mk-screen, .nw-layer')];
        for (const part of scope) {
          for (const element of part.querySelectorAll('*')) {
            if (['img', 'script', 'iframe', 'b', 'i', 'object', 'embed'].includes(element.localName))
              found.push(element.localName);
            for (const { name, value } of element.attributes) {
              if (/^on/i.test(name)) found.push(`${element.localName}[${name}]`);
              if (name === 'href') {
                const url = new URL(value, document.baseURI);
                if (!/^https?:$/.test(url.protocol) || url.username || url.password)
                  found.push(`href ${value}`);
              }
            }
            if (element.localName !== 'a' && !element.closest('.nw-m-x'))
              element.dispatchEvent(new window.MouseEvent('mouseover', { bubbles: true }));
          }
        }
        const text = document.querySelector('.nw-dialog').textContent;
        return new Promise((resolve) =>
          requestAnimationFrame(() =>
            requestAnimationFrame(() =>
              resolve({
                found,
                pwned: window.__qvPwned ?? null,
                markupAsText: text.includes('<script>window.__qvPwned=1</script>'),
                // eslint-disable-next-line no-control-regex -- looking for control characters
                controls: /[\u0000-\u0008\u000b-\u001f\u202a-\u202e\u2066-\u2069]/.test(text),
                href: window.location.href,
              }),
            ),
          ),
        );
      });
      assert.deepEqual(seen.found, []);
      assert.equal(seen.pwned, null);
      assert.equal(seen.markupAsText, true);
      assert.equal(seen.controls, false);
      await closeReader();
    },
  );
});
