// @vitest-environment jsdom
// Hostile service text, one fixture per family of attack, through the report and the streaming
// paths: nothing runs, and only plain formatting survives. The same files feed the real-window test.
import { cleanup, render } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { interceptExternalLinks } from '../core/desktop/externalLinks';
import { FakeHost } from '../core/desktop/fakeHost.testutil';
import { ReportHtml } from './ReportHtml';
import { renderReport, renderServiceHtml } from './reportRender';
import type { SanitisedHtml } from './reportSanitiser';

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

// What may remain, written out here rather than taken from the sanitiser's configuration.
const SAFE_ELEMENTS = new Set(
  'a abbr b blockquote br caption code dd del div dl dt em h1 h2 h3 h4 h5 h6 hr i ins kbd li mark ol p pre s small span strong sub sup table tbody td tfoot th thead tr u ul'.split(
    ' ',
  ),
);
const SAFE_ATTRIBUTES = new Set(['align', 'colspan', 'rowspan', 'start', 'title']);

function problems(root: Element, links: 'https' | 'none'): string[] {
  const found: string[] = [];
  for (const element of root.querySelectorAll('*')) {
    if (!SAFE_ELEMENTS.has(element.localName) || element.namespaceURI !== 'http://www.w3.org/1999/xhtml')
      found.push(`element ${element.localName}`);
    for (const { name, value } of Array.from(element.attributes)) {
      if (name === 'href' && links === 'https' && element.localName === 'a') {
        const url = new URL(value);
        if (url.protocol !== 'https:' || url.username || url.password) found.push(`href ${value}`);
      } else if (!SAFE_ATTRIBUTES.has(name)) {
        found.push(`attribute ${element.localName}[${name}]`);
      }
    }
  }
  return found;
}

// Mounts the HTML in the page and pokes at every element the way a user would.
async function exercise(html: SanitisedHtml): Promise<HTMLElement> {
  const host = document.createElement('div');
  // Following the kept https links is not what is tested here (ReportHtml keeps the page in place).
  host.addEventListener('click', (event) => event.preventDefault());
  document.body.append(host);
  host.append(html.cloneFragment());
  for (const element of host.querySelectorAll<HTMLElement>('*')) {
    element.click();
    element.focus?.();
    element.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
  }
  await new Promise((resolve) => setTimeout(resolve, 20));
  return host;
}

describe('hostile service text', () => {
  beforeEach(() => {
    delete window.__qvPwned;
  });
  afterEach(() => {
    document.body.replaceChildren();
    document.head.querySelectorAll('base, meta, link, style').forEach((node) => node.remove());
  });

  it('has fixtures for every family', () => {
    expect(Object.keys(fixtures).map((path) => path.split('/').pop())).toEqual(
      expect.arrayContaining([
        'base-meta-forms.md',
        'clobbering.md',
        'css-injection.md',
        'dangerous-urls.md',
        'mutation-xss.md',
        'script-and-handlers.md',
        'svg-and-mathml.md',
      ]),
    );
  });

  describe.each(Object.entries(fixtures))('%s', (_path, text) => {
    it('renders as a report with nothing executable and only https links', async () => {
      const host = await exercise(renderReport(text, { school: '缠论' }));
      expect(window.__qvPwned).toBeUndefined();
      expect(problems(host, 'https')).toEqual([]);
      expect(document.querySelector('base, meta[http-equiv], link[rel]')).toBeNull();
    });

    it('streams in, prefix by prefix, with no link addresses at all', async () => {
      const context = { school: 'ICT/SMC' };
      for (let end = 40; end < text.length + 40; end += 40) {
        const host = await exercise(renderServiceHtml(text.slice(0, end), context, false, true));
        expect(problems(host, 'none')).toEqual([]);
        host.remove();
      }
      expect(window.__qvPwned).toBeUndefined();
    });
  });

  it('keeps only credential-free https addresses, in parsed form', () => {
    const host = document.createElement('div');
    host.append(
      renderReport(fixtures['/tests/fixtures/hostile-reports/dangerous-urls.md'] ?? '', {
        school: '缠论',
      }).cloneFragment(),
    );
    const kept = Array.from(host.querySelectorAll('a[href]'), (link) => [
      link.textContent,
      link.getAttribute('href'),
    ]);
    expect(kept).toEqual([
      ['正常', 'https://example.com/ok'],
      ['目标', 'https://example.com/ok'],
    ]);
  });
});

describe('links in a shown report', () => {
  afterEach(() => {
    cleanup();
    delete window.__qvHost;
  });

  it('open an https address through the host and never move the page', async () => {
    const host = new FakeHost().handle('open_external', () => null);
    window.__qvHost = host;
    const stop = interceptExternalLinks(document);
    const before = window.location.href;
    const html = renderServiceHtml(
      '[官网](https://example.com/a) 和 <a>无地址</a>',
      { school: '缠论' },
      true,
      false,
    );
    const { container } = render(<ReportHtml html={html} />);
    const [external, bare] = Array.from(container.querySelectorAll('a'));
    const clicks = [external, bare].map((link) => {
      const event = new MouseEvent('click', { bubbles: true, cancelable: true });
      link?.dispatchEvent(event);
      return event.defaultPrevented;
    });
    await vi.waitFor(() => expect(host.callsOf('open_external').length).toBeGreaterThan(0));
    stop();
    expect(clicks).toEqual([true, true]);
    expect(host.callsOf('open_external')).toEqual([{ url: 'https://example.com/a' }]);
    expect(window.location.href).toBe(before);
  });
});
