// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { reportTextOf } from './reportDigest';
import { renderMarkdown, renderReport, renderServiceHtml } from './reportRender';
import type { SanitisedHtml } from './reportSanitiser';

const textOf = (html: SanitisedHtml) => dom(html).textContent?.trim();

function dom(html: SanitisedHtml): HTMLElement {
  const host = document.createElement('div');
  host.append(html.cloneFragment());
  return host;
}

const D = '仅供参考，不构成投资建议。';

describe('renderMarkdown', () => {
  it.each([
    ['bold that ends a Han run before a letter', '**注意：**价格', '<strong>注意：</strong>价格'],
    ['bold before a digit', '**目标：**1', '<strong>目标：</strong>1'],
    ['plain bold', '**重点**后面', '<strong>重点</strong>后面'],
    ['inline markup inside the Han bold', '**看`代码`：**后', '<strong>看<code>代码</code>：</strong>后'],
    ['no Han inside: Markdown decides', '**Note:**x', '**Note:**x'],
    ['not followed by a letter: Markdown decides', '**注意：** 价格', '<strong>注意：</strong> 价格'],
  ])('%s', (_name, text, html) => {
    expect(renderMarkdown(text, false)).toBe(`<p>${html}</p>\n`);
  });

  it('breaks lines, draws tables, strikes through and links addresses', () => {
    const html = renderMarkdown(
      '一\n二\n\n| a | b |\n|---|--:|\n| 1 | 2 |\n\n~~旧~~ https://example.com',
      false,
    );
    expect(html).toContain('一<br>二');
    expect(html).toContain('<th align="right">b</th>');
    expect(html).toContain('<del>旧</del>');
    expect(html).toContain('<a href="https://example.com">https://example.com</a>');
  });

  it('passes raw HTML on to the sanitiser', () => {
    expect(renderMarkdown('<b onclick="x">粗</b>', false)).toContain('onclick');
  });

  it('closes open markup only while streaming', () => {
    expect(renderMarkdown('价格在**关键', true)).toBe('<p>价格在<strong>关键</strong></p>\n');
    expect(renderMarkdown('价格在**关键', false)).toBe('<p>价格在**关键</p>\n');
  });
});

describe('renderServiceHtml', () => {
  const ict = { school: 'ICT/SMC' };

  it('normalises, softens and translates the terms when asked', () => {
    const text = '流派视角：BOS 后回踩挂多';
    expect(textOf(renderServiceHtml(text, ict, true, false))).toBe('分析视角：顺势破位（BOS） 后回踩做多');
    expect(textOf(renderServiceHtml(text, ict, false, false))).toBe('分析视角：BOS 后回踩挂多');
  });

  it('streams: bold closed, the unfinished link as text, an open fence as code', () => {
    expect(dom(renderServiceHtml('价格在**关键', ict, false, true)).innerHTML).toBe(
      '<p>价格在<strong>关键</strong></p>\n',
    );
    expect(dom(renderServiceHtml('见[文档](htt', ict, false, true)).innerHTML).toBe('<p>见文档</p>\n');
    const code = dom(renderServiceHtml('前\n```\n**a\n# b', ict, false, true));
    expect(code.querySelector('pre code')?.textContent).toBe('**a\n# b\n');
  });

  it('keeps link addresses in reports and drops them while streaming', () => {
    const text = '[官网](https://example.com/a)';
    expect(
      dom(renderServiceHtml(text, ict, false, false))
        .querySelector('a')
        ?.getAttribute('href'),
    ).toBe('https://example.com/a');
    expect(
      dom(renderServiceHtml(text, ict, false, true))
        .querySelector('a')
        ?.hasAttribute('href'),
    ).toBe(false);
  });

  it('drops images and scripts from messages', () => {
    const host = dom(
      renderServiceHtml('图<img src="https://example.com/x.png"><script>1</script>', ict, false, false),
    );
    expect(host.innerHTML).toBe('<p>图</p>\n');
  });

  it('remembers a rendering by text, context and mode', () => {
    const first = renderServiceHtml('BOS', ict, true, false);
    expect(renderServiceHtml('BOS', { school: 'ICT/SMC' }, true, false)).toBe(first);
    expect(renderServiceHtml('BOS', ict, false, false)).not.toBe(first);
    expect(renderServiceHtml('BOS', ict, true, true)).not.toBe(first);
    expect(renderServiceHtml('BOS', { school: '裸K' }, true, false)).not.toBe(first);
    expect(renderServiceHtml(null, ict, true, false).isEmpty).toBe(true);
  });

  it('hands out copies, so one rendering shows in several places', () => {
    const html = renderServiceHtml('**同一**', ict, false, false);
    expect([textOf(html), textOf(html)]).toEqual(['同一', '同一']);
  });
});

describe('renderReport', () => {
  it('shows a joint school as its digest with terms and the disclaimer', () => {
    const report = '## 结构\n- 流派确认 BOS 后回踩挂多\n- 入场参考 101\n- 净RR 2.1\n## 风险提示\n- 数据不足';
    const host = dom(renderReport(report, { school: 'ICT/SMC' }));
    expect(Array.from(host.children, (node) => node.textContent)).toEqual([
      'ICT/SMC · 盘面解读',
      '视角确认 顺势破位（BOS） 后回踩做多',
      D,
    ]);
  });

  it('shows a joint report that is already a digest whole', () => {
    const report = '## 盘面总览\nHH 出现\n## 多周期怎么配合\n入场参考 101';
    const host = dom(renderReport(report, { school: '裸K' }));
    expect(host.textContent).toContain('高点抬高（HH） 出现');
    expect(host.textContent).toContain('入场参考 101');
  });

  it('shows other schools whole, without their risk sections', () => {
    const report = '## 结构\nPRZ 在上方\n## 风险提示\n- 谨慎\n## 下一步\n观察';
    const host = dom(renderReport(report, { school: '谐波形态' }));
    expect(Array.from(host.children, (node) => node.textContent)).toEqual([
      '结构',
      '反转观察区（PRZ） 在上方',
      '下一步',
      '观察',
      D,
    ]);
  });
});

describe('reportTextOf', () => {
  it.each([
    [{ presentation: { display_report: 'P', report: 'R' }, reference_original: { report: 'O' } }, 'P'],
    [{ presentation: { report: 'R' } }, 'R'],
    [{ reference_original: { report: 'O' }, chan_original: { report: 'C' } }, 'O'],
    [{ chan_original: { display_report: 'C' } }, 'C'],
    [{ report: 'top level' }, ''],
    [null, ''],
  ])('%j', (analysis, text) => {
    expect(reportTextOf(analysis)).toBe(text);
  });
});
