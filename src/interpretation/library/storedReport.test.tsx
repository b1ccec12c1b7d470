// @vitest-environment jsdom
// A stored report is read back as it was kept and is as untrusted as a fresh answer: the hostile
// fixtures through the library's own rendering, a hostile stored detail through the reading pane,
// and the parts of a report that the online rendering would change (digest, wording) left whole.
import { cleanup, render } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { readStoredReport, renderStoredHtml, storedReferencePrice } from './storedReport';
import { StoredReportPane } from './StoredReportPane';

declare global {
  interface Window {
    __qvPwned?: unknown;
  }
}

const fixtures = import.meta.glob<string>('/tests/fixtures/hostile-reports/*.md', {
  query: '?raw',
  import: 'default',
  eager: true,
});

const SAFE_ELEMENTS = new Set(
  'a abbr b blockquote br caption code dd del div dl dt em h1 h2 h3 h4 h5 h6 hr i ins kbd li mark ol p pre s small span strong sub sup table tbody td tfoot th thead tr u ul'.split(
    ' ',
  ),
);
const SAFE_ATTRIBUTES = new Set(['align', 'colspan', 'rowspan', 'start', 'title']);

// Every element and attribute of the stored text that is not plain formatting or an https link.
function problems(root: Element): string[] {
  const found: string[] = [];
  for (const element of root.querySelectorAll('*')) {
    if (!SAFE_ELEMENTS.has(element.localName) || element.namespaceURI !== 'http://www.w3.org/1999/xhtml')
      found.push(`element ${element.localName}`);
    for (const { name, value } of Array.from(element.attributes)) {
      if (name === 'href' && element.localName === 'a') {
        if (new URL(value).protocol !== 'https:') found.push(`href ${value}`);
      } else if (!SAFE_ATTRIBUTES.has(name)) found.push(`attribute ${element.localName}[${name}]`);
    }
  }
  return found;
}

async function poke(root: Element): Promise<void> {
  root.addEventListener('click', (event) => event.preventDefault());
  for (const element of root.querySelectorAll<HTMLElement>('*')) {
    element.click();
    element.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
  }
  await new Promise((resolve) => setTimeout(resolve, 20));
}

const HOSTILE_MARKDOWN = [
  '## 结构',
  '<script>window.__qvPwned = "script"</script>',
  '<img src=x onerror="window.__qvPwned = \'img\'">',
  '<svg onload="window.__qvPwned = \'svg\'"><circle r="4" /></svg>',
  '[点我](javascript:window.__qvPwned=1) 和 <a href="javascript:window.__qvPwned=2">这里</a>',
  '<iframe src="https://example.com"></iframe><style>body{display:none}</style>',
  '<p style="position:fixed;inset:0">遮罩</p>',
].join('\n\n');

function storedDetail(analysis: Record<string, unknown>, messages: unknown[] = []) {
  return {
    snapshot: {
      analysis,
      packet: { symbol: 'BTCUSDT', school: 'ICT/SMC', timeframe: '1h', reference_price: 100 },
      analyzed_at: '2026-11-01T00:00:00Z',
    },
    messages,
  };
}

const PREVIEW = { id: 9, symbol: 'BTCUSDT', school: 'ICT/SMC', analyzed_at: '2026-11-01T08:30:00Z' };

describe('stored report rendering', () => {
  beforeEach(() => {
    delete window.__qvPwned;
  });
  afterEach(() => {
    cleanup();
    document.body.replaceChildren();
    document.head.querySelectorAll('base, meta, link, style').forEach((node) => node.remove());
  });

  describe.each(Object.entries(fixtures))('%s', (_path, text) => {
    it('keeps nothing that runs, loads or styles', async () => {
      const host = document.createElement('div');
      document.body.append(host);
      host.append(renderStoredHtml(text, { school: '缠论' }).cloneFragment());
      await poke(host);
      expect(window.__qvPwned).toBeUndefined();
      expect(problems(host)).toEqual([]);
      expect(document.querySelector('base, meta[http-equiv], link[rel]')).toBeNull();
    });
  });

  it('shows a hostile stored detail in the reading pane with nothing running', async () => {
    const data = storedDetail(
      {
        summary: '<img src=x onerror="window.__qvPwned = \'summary\'">摘要',
        presentation: { display_report: HOSTILE_MARKDOWN },
        bull_factors: ['<script>window.__qvPwned = "factor"</script>'],
      },
      [
        { role: 'user', text: '<img src=x onerror="window.__qvPwned = \'question\'">问题' },
        { role: 'ai', text: HOSTILE_MARKDOWN },
      ],
    );
    const { container } = render(<StoredReportPane preview={PREVIEW} data={data} />);
    container.querySelector('details')?.setAttribute('open', '');
    await poke(container);
    expect(window.__qvPwned).toBeUndefined();
    const rendered = [...container.querySelectorAll('.report-html')];
    expect(rendered).toHaveLength(2);
    for (const part of rendered) expect(problems(part)).toEqual([]);
    // Plain texts stay text: the markup shows as characters, not as elements.
    expect(container.querySelector('img, script, svg, iframe, style, [style]')).toBeNull();
    expect(container.textContent).toContain('onerror');
  });

  it('shows an ICT/SMC report whole, without the digest or the wording pass, and ends with the disclaimer', () => {
    const report = [
      '## 结构',
      'BOS 后回踩，流派视角保持不变。',
      '入场参考 101.5',
      '净RR 2.1',
      '## 风险提示',
      '数据可能延迟。',
    ].join('\n');
    const data = storedDetail({ presentation: { display_report: report }, summary: '摘要' });
    const { container } = render(<StoredReportPane preview={PREVIEW} data={data} />);
    const text = container.querySelector('[data-stored-report-text]')?.textContent ?? '';
    expect(text).toContain('顺势破位（BOS） 后回踩，流派视角保持不变。');
    expect(text).toContain('入场参考 101.5');
    expect(text).toContain('净RR 2.1');
    expect(text).not.toContain('盘面解读');
    expect(text).not.toContain('数据可能延迟');
    expect(text.trim().endsWith('仅供参考，不构成投资建议。')).toBe(true);
  });

  it('reads its terms for the preview school and the follow-ups by role', () => {
    const data = storedDetail({ summary: 'BOS 确认' }, [
      { role: 'user', text: 'BOS 是什么？' },
      { role: 'ai', text: '**BOS** 是破位' },
      { role: 'ai', text: '' },
      'junk',
    ]);
    const read = readStoredReport(data, { ...PREVIEW, school: '缠论' });
    expect(read?.context.school).toBe('缠论');
    expect(read?.shown.summary).toBe('BOS 确认');
    expect(read?.messages).toEqual([
      { role: 'user', text: 'BOS 是什么？' },
      { role: 'ai', text: '**BOS** 是破位' },
    ]);
    expect(readStoredReport({ snapshot: { packet: {} } }, PREVIEW)).toBeNull();
  });

  it.each([
    ['execution price first', { execution_price: 99, reference_price: 100 }, { reference_price: 98 }, 99],
    ['packet reference price', { reference_price: 100 }, { proposal_reference_price: 97 }, 100],
    [
      'preview proposal price',
      { reference_price: 0 },
      { proposal_reference_price: 97, reference_price: 98 },
      97,
    ],
    ['preview reference price', {}, { reference_price: 98 }, 98],
    ['only positive numbers count', { execution_price: '99' }, { reference_price: -1 }, null],
  ])('reference price: %s', (_case, packet, preview, expected) => {
    expect(storedReferencePrice(packet, preview)).toBe(expected);
  });
});
