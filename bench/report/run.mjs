// The report renderer in the real web view, against marked + DOMPurify alone on the same text in the
// same page and run:
// - report/render: a 30 KB report with headings, tables, lists, bold and code through renderReport;
// - report/streaming: the same report grown in 200 steps, every prefix through the streaming path.
// Each figure is the median of the runs of ours ÷ the median of the bare pair's. Renderings are
// remembered by text, so every run renders a text of its own. QV_BENCH_REPORT_RUNS sets the runs (21).
import { openHost, waitFor } from '../../tests/e2e/harness.mjs';

const RUNS = Number(process.env.QV_BENCH_REPORT_RUNS ?? 21);
const STEPS = 200;
const TARGET_BYTES = 30 * 1024;
const CONTEXT = { school: '缠论' };

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

// One section of a report as the service writes them: prose with school terms and bold, a list, a
// table of levels and a line of code.
function section(n) {
  const base = 60000 + n * 137;
  return [
    `## 第${n}段 · 结构与中枢`,
    '',
    `**结论：**1小时级别中枢 ZG ${base + 420}、ZD ${base - 380} 维持，笔的方向向上，` +
      `三买确认前不追高；BOS 后回踩 ${base + 120} 附近观察 FVG 是否回补。`,
    '',
    `- 第一目标 ${base + 900}，净RR 1.8`,
    `- 第二目标 ${base + 1500}，净RR 2.6`,
    `- 失效位 ${base - 700}，**收盘跌破**即作废`,
    '  1. 15分钟确认：放量站上中枢上沿',
    '  2. 4小时背景：趋势向上',
    '',
    '| 位置 | 价格 | 说明 |',
    '| --- | ---: | --- |',
    `| 中枢上沿 ZG | ${base + 420} | 三买观察位 |`,
    `| 中枢下沿 ZD | ${base - 380} | 跌破转弱 |`,
    `| 止损 | ${base - 700} | 1.2 倍 ATR(14) |`,
    `| 目标 | ${base + 1500} | 前高 |`,
    '',
    `参考公式：\`stop = entry - 1.2 * atr14\`，方案有效至下一根4小时K线收盘。`,
    '',
  ].join('\n');
}

function report() {
  const parts = ['# BTC/USDT 缠论 · 1小时', ''];
  for (let n = 1; Buffer.byteLength(parts.join('\n')) < TARGET_BYTES; n += 1) parts.push(section(n));
  return parts.join('\n');
}

async function hook(driver, name, ...args) {
  const result = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [name, ...args] = Array.prototype.slice.call(arguments, 0, -1);
     window.__qvAutomation.interpretation()
       .then((hooks) => hooks[name](...args))
       .then((value) => done({ value }), (error) => done({ error: String((error && error.message) || error) }));`,
    name,
    ...args,
  );
  if (result.error) throw new Error(result.error);
  return result.value;
}

function print(name, times, detail) {
  const ours = median(times.ours);
  const bare = median(times.bare);
  console.log(`bench report/${name}: ratio ${(ours / bare).toFixed(2)} target <= 1.5`);
  console.log(
    `  ${detail}; median ${ours.toFixed(2)} ms ours, ${bare.toFixed(2)} ms marked + DOMPurify; ${times.ours.length} runs`,
  );
}

const text = report();
const host = await openHost();
try {
  const { driver } = host;
  await driver.manage().setTimeouts({ script: 600_000 });
  await waitFor(driver, () => typeof window.__qvAutomation?.interpretation === 'function');
  // One warm-up run of each, so the first figures do not include compiling the code.
  await hook(driver, 'benchReportRender', text, CONTEXT, 3);
  await hook(driver, 'benchReportStreaming', text, CONTEXT, 20, 1);
  const render = await hook(driver, 'benchReportRender', text, CONTEXT, RUNS);
  print('render', render, `${Buffer.byteLength(text)} bytes`);
  const streaming = await hook(
    driver,
    'benchReportStreaming',
    text,
    CONTEXT,
    STEPS,
    Math.max(5, Math.floor(RUNS / 3)),
  );
  print('streaming', streaming, `${STEPS} prefixes of ${Buffer.byteLength(text)} bytes`);
} finally {
  await host.close();
}
