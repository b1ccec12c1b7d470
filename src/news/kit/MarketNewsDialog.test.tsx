import { act, cleanup, render } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { MarketNewsDialog } from './MarketNewsDialog';
import { NewsReader } from './newsReader';
import { article, macroEvent } from './testEvents.testutil';

const MARKUP = '<img src=x onerror="window.__qvPwned=1"><script>window.__qvPwned=1</script>';

function reader(): NewsReader {
  return new NewsReader({
    request: () => new Promise(() => {}),
    putVeru: async () => true,
    getVeru: async () => undefined,
  });
}

describe('MarketNewsDialog', () => {
  afterEach(cleanup);

  it('shows hostile service text as text, and links only usable addresses', async () => {
    const shared = reader();
    render(<MarketNewsDialog reader={shared} active macroEvents={[]} />);
    await act(() => {
      void shared.openNews(
        'crypto',
        'h',
        article({
          id: 'h',
          title: `${MARKUP}\u202E标题\u0007`,
          summary: `摘要${MARKUP}`,
          source: '<b>来源</b>',
          url: 'javascript:window.__qvPwned=1',
          related_sources: [
            { url: 'https://user:pass@example.com/leak', source: '凭据' },
            { url: 'javascript:alert(1)', source: '脚本' },
            { url: 'https://ok.example.org/a', source: '<i>好</i>' },
          ],
        }),
      );
    });
    const dialog = document.querySelector('[role="dialog"]') as HTMLElement;
    expect(dialog.querySelectorAll('img, script, b, i')).toHaveLength(0);
    expect(dialog.querySelector('h2')?.textContent).toBe(`${MARKUP}标题`);
    expect(dialog.textContent).toContain(`摘要${MARKUP}`);
    expect([...dialog.querySelectorAll('a')].map((link) => link.getAttribute('href'))).toEqual([
      'https://ok.example.org/a',
    ]);
    expect(dialog.querySelector('.nw-source')?.textContent).toBe('<b>来源</b>');
    expect(dialog.getAttribute('aria-labelledby')).toBe(dialog.querySelector('h2')?.id);
    expect(dialog.querySelector('button[aria-label="关闭详情"]')?.textContent).toBe('×');
  });

  it('reopens a shown macro event with its new values, and closes when inactive', async () => {
    const shared = reader();
    const before = macroEvent({
      id: 'cpi',
      title: '美国CPI年率',
      time: '20:30',
      date_cn: '3月19日',
      previous: '3.1%',
    });
    const view = render(<MarketNewsDialog reader={shared} active macroEvents={[before]} />);
    await act(() => shared.openMacro(before));
    expect(document.querySelector('.nw-kicker')?.textContent).toBe('宏观日历');
    expect(document.body.textContent).toContain('3月19日 20:30（北京时间）');
    const after = { ...before, actual: '2.9%', status: 'published' };
    await act(() => view.rerender(<MarketNewsDialog reader={shared} active macroEvents={[after]} />));
    expect(document.body.textContent).toContain('2.9%');
    expect(document.querySelector('.nw-status')?.textContent).toBe('已公布');
    await act(() => view.rerender(<MarketNewsDialog reader={shared} active={false} macroEvents={[after]} />));
    expect(shared.isOpen).toBe(false);
  });
});
