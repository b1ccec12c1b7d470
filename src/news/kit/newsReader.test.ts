import { describe, expect, it, vi } from 'vitest';
import { NewsReader, listedSources, type ArticleView, type ReaderDeps } from './newsReader';
import { article, macroEvent } from './testEvents.testutil';

interface Pending {
  path: string;
  signal: AbortSignal;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

// A reader whose requests the test answers by hand, with an in-memory view store.
function setup(stored: Map<string, { data: unknown; revision?: number | null }> = new Map()) {
  const requests: Pending[] = [];
  const deps: ReaderDeps = {
    request: (path, options) =>
      new Promise((resolve, reject) => {
        requests.push({ path, signal: options.signal, resolve, reject });
        options.signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
      }),
    putVeru: vi.fn(async (_kind, id, data, options) => {
      stored.set(id, { data, revision: options.revision });
      return true;
    }),
    getVeru: async (_kind, id) => stored.get(id),
  };
  const reader = new NewsReader(deps);
  const articleView = () => reader.view.value as ArticleView;
  return { reader, requests, deps, stored, articleView };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const hint = article({ id: '7', title: '提示标题', summary: '提示摘要', revision: 3 });
const detail = (fields: Record<string, unknown> = {}) => ({
  title: '全文标题',
  content: '第一段。\n\n第二段。',
  source: '链闻速递',
  topic: 'project',
  published_ms: 1,
  content_status: 'ready',
  url: 'https://news.example.com/7',
  revision: 3,
  related_sources: [],
  ...fields,
});

describe('NewsReader', () => {
  it('shows the hint at once, then the detail from a 10 s direct request', async () => {
    const { reader, requests, articleView } = setup();
    const opened = reader.openNews('crypto', '7', hint);
    expect(articleView()).toMatchObject({ title: '提示标题', content: '提示摘要', loading: true });
    await flush();
    expect(requests.map((r) => r.path)).toEqual(['/v1/news/detail?kind=crypto&id=7']);
    requests[0]?.resolve(detail());
    await opened;
    expect(articleView()).toMatchObject({
      title: '全文标题',
      content: '第一段。\n\n第二段。',
      loading: false,
    });
  });

  it('builds a placeholder from what the hint lacks', async () => {
    const { reader, articleView } = setup();
    void reader.openNews('crypto', 'x', article({ id: 'x', title: '', summary: '' }));
    expect(articleView()).toMatchObject({ title: '', content: '' });
    void reader.openNews('crypto', 'y', article({ id: 'y', title: '只有标题', summary: '' }));
    expect(articleView()).toMatchObject({ title: '只有标题', content: '只有标题' });
  });

  it.each([
    ['another article', (reader: NewsReader) => void reader.openNews('crypto', '8', article({ id: '8' }))],
    ['a macro event', (reader: NewsReader) => reader.openMacro(macroEvent({ id: 'm' }))],
    ['a plain text', (reader: NewsReader) => reader.openInfo('标题', '内容')],
    ['close', (reader: NewsReader) => reader.close()],
  ])('drops and aborts the running request when %s comes first', async (_name, next) => {
    const { reader, requests } = setup();
    const first = reader.openNews('crypto', '7', hint);
    await flush();
    const running = requests[0];
    next(reader);
    const shown = reader.view.value;
    expect(running?.signal.aborted).toBe(true);
    running?.resolve(detail({ title: '迟到的答复' }));
    await first;
    expect(reader.view.value).toBe(shown);
  });

  it('reuses a held detail while the hint’s revision is unchanged, and reads again when it moved', async () => {
    const { reader, requests, articleView } = setup();
    const first = reader.openNews('crypto', '7', hint);
    await flush();
    requests[0]?.resolve(detail());
    await first;
    reader.close();
    await reader.openNews('crypto', '7', hint);
    expect(requests).toHaveLength(1);
    expect(articleView()).toMatchObject({ title: '全文标题', loading: false });
    void reader.openNews('crypto', '7', { ...hint, revision: 4 });
    await flush();
    expect(requests).toHaveLength(2);
  });

  it('does not keep a detail whose text is still being prepared', async () => {
    const { reader, requests, deps, articleView } = setup();
    const first = reader.openNews('crypto', '7', hint);
    await flush();
    requests[0]?.resolve(detail({ content_status: 'preparing', content: '' }));
    await first;
    expect(articleView()).toMatchObject({ pending: true, content: '提示摘要' });
    expect(deps.putVeru).not.toHaveBeenCalled();
    const second = reader.openNews('crypto', '7', hint);
    expect(articleView()).toMatchObject({ loading: true, pending: true, title: '全文标题' });
    await flush();
    expect(requests).toHaveLength(2);
    requests[1]?.resolve(detail());
    await second;
    expect(articleView()).toMatchObject({ pending: false });
    expect(deps.putVeru).toHaveBeenCalledWith(
      'news-detail',
      'crypto:7',
      expect.objectContaining({ id: '7' }),
      {
        revision: 3,
      },
    );
  });

  it('keeps the summary on a failure and re-reads on request', async () => {
    const { reader, requests, articleView } = setup();
    const first = reader.openNews('crypto', '7', hint);
    await flush();
    requests[0]?.reject(Object.assign(new Error('服务暂时不可用'), { status: 503 }));
    await first;
    expect(articleView()).toMatchObject({ content: '提示摘要', loading: false, failed: true });
    reader.reload();
    expect(articleView()).toMatchObject({ loading: true, failed: false, content: '提示摘要' });
    await flush();
    expect(requests).toHaveLength(2);
  });

  it('opens a stored article of the same revision without the service', async () => {
    const stored = new Map([['crypto:7', { data: { ...detail(), kind: 'crypto', id: '7' }, revision: 3 }]]);
    const { reader, requests, articleView } = setup(stored);
    await reader.openNews('crypto', '7', hint);
    expect(requests).toHaveLength(0);
    expect(articleView()).toMatchObject({ title: '全文标题', loading: false });
  });

  it('joins the related sources of hint and answer, unique by URL', async () => {
    const { reader, requests, articleView } = setup();
    const withSources = {
      ...hint,
      related_sources: [
        { url: 'https://a.example.org/1', source: 'A', title: '', summary: '', published_ms: 0 },
      ],
    };
    const opened = reader.openNews('crypto', '7', withSources);
    await flush();
    requests[0]?.resolve(
      detail({
        related_sources: [
          { url: 'https://news.example.com/7', source: '本站' },
          { url: 'https://a.example.org/1', source: 'A again' },
          { url: 'https://b.example.org/2', source: 'B' },
        ],
      }),
    );
    await opened;
    expect(articleView().related.map((source) => source.source)).toEqual(['A', 'B']);
  });
});

describe('listedSources', () => {
  const source = (url: string, name = url) => ({
    url,
    source: name,
    title: '',
    summary: '',
    published_ms: 0,
  });
  it('leaves out the article’s own link, unusable links and repeats, and keeps 8', () => {
    const many = Array.from({ length: 12 }, (_, i) => source(`https://s${i}.example.org/a`));
    const listed = listedSources(
      [
        source('https://www.news.example.com/7/?utm_source=x'), // the article itself
        source('https://user:pass@example.com/leak'),
        source('javascript:alert(1)'),
        source('ftp://example.com/a'),
        source('http://plain.example.org/a'),
        source('http://plain.example.org/a/'),
        ...many,
      ],
      'https://news.example.com/7',
    );
    expect(listed.map((entry) => entry.url)).toEqual([
      'http://plain.example.org/a',
      ...many.slice(0, 7).map((entry) => entry.url),
    ]);
  });
});
