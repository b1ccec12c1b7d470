// The reader's state: which article, macro event or plain text is open, and the loading of an
// article's full text. Every open and close starts a new turn: the running detail request is
// aborted and a late answer of an earlier turn is dropped. Article hints (30) and fully loaded
// details (20) are kept, least recently used out; a held detail is shown again without a request
// while its revision equals the hint's. Loaded details are also kept as "news-detail" views, so an
// article read once opens again without the service.
import { signal, type Signal } from '@preact/signals';
import { isAbortError } from '../../core/net/deadline';
import { isPlainRecord } from '../../core/cache/localStore';
import { RecentMap } from '../../core/util/recentMap';
import { canonicalNewsUrl } from './eventHighlights';
import {
  cleanBlock,
  cleanLine,
  readRelatedSources,
  usableLink,
  type MacroEvent,
  type NewsItem,
  type RelatedSource,
} from './newsRecords';

export const DETAIL_TIMEOUT_MS = 10_000;
const HINT_LIMIT = 30;
const DETAIL_LIMIT = 20;
const RELATED_LIMIT = 8;
export const NEWS_DETAIL_KIND = 'news-detail';

export type ReaderHint = Partial<NewsItem> & { id?: string };

export interface NewsDetail {
  kind: string;
  id: string;
  title: string;
  content: string;
  source: string;
  topic: string;
  published_ms: number;
  translated: boolean;
  native_chinese: boolean;
  pending: boolean;
  content_kind: string;
  url: string;
  revision?: number;
  related_sources: RelatedSource[];
}

export interface ArticleView {
  mode: 'news';
  key: string;
  title: string; // empty: the interface's placeholder title
  content: string; // empty: the interface's placeholder text
  source: string;
  topic: string;
  published_ms: number;
  link: string | null;
  related: RelatedSource[]; // usable links other than the article's own, at most 8
  loading: boolean;
  pending: boolean;
  failed: boolean;
  translated: boolean;
  revision?: number;
}

export interface MacroView {
  mode: 'macro';
  event: MacroEvent;
}

export interface InfoView {
  mode: 'info';
  title: string;
  content: string;
  source: string; // an interface text ("数据来源", "公开爆仓记录")
}

export type ReaderView = ArticleView | MacroView | InfoView;

export interface ReaderDeps {
  request(path: string, options: { auth: boolean; timeout: number; signal: AbortSignal }): Promise<unknown>;
  putVeru(kind: string, id: string, data: unknown, options: { revision?: number | null }): Promise<boolean>;
  getVeru(kind: string, id: string): Promise<{ data: unknown; revision?: number | null } | undefined>;
}

// The related sources to list: usable links, not the article's own, each link once, at most 8.
export function listedSources(sources: readonly RelatedSource[], ownLink: string | null): RelatedSource[] {
  const own = ownLink ? canonicalNewsUrl(ownLink) : null;
  const seen = new Set<string>();
  const listed: RelatedSource[] = [];
  for (const source of sources) {
    const link = usableLink(source.url);
    if (link === null) continue;
    const canonical = canonicalNewsUrl(link) ?? link;
    if (canonical === own || seen.has(canonical)) continue;
    seen.add(canonical);
    listed.push({ ...source, url: link });
    if (listed.length === RELATED_LIMIT) break;
  }
  return listed;
}

function uniqueByUrl(sources: readonly RelatedSource[]): RelatedSource[] {
  const seen = new Set<string>();
  return sources.filter((source) => {
    if (seen.has(source.url)) return false;
    seen.add(source.url);
    return true;
  });
}

export function readDetail(kind: string, id: string, value: unknown, hint: ReaderHint): NewsDetail | null {
  if (!isPlainRecord(value)) return null;
  const published = value.published_ms;
  return {
    kind,
    id,
    title: cleanLine(value.title) || cleanLine(hint.title),
    content: cleanBlock(value.content).trim() || cleanLine(hint.summary) || cleanLine(hint.title),
    source: cleanLine(value.source) || cleanLine(hint.source),
    topic: (typeof value.topic === 'string' && value.topic) || hint.topic || '',
    published_ms:
      typeof published === 'number' && Number.isFinite(published) ? published : (hint.published_ms ?? NaN),
    translated: value.translated === true,
    native_chinese: value.native_chinese === true,
    pending: value.content_status === 'preparing',
    content_kind: typeof value.content_kind === 'string' ? value.content_kind : '',
    url: (typeof value.url === 'string' && value.url.trim()) || hint.url || '',
    revision:
      typeof value.revision === 'number' && Number.isFinite(value.revision) ? value.revision : undefined,
    related_sources: uniqueByUrl([
      ...(hint.related_sources ?? []),
      ...readRelatedSources(value.related_sources),
    ]),
  };
}

function articleView(key: string, detail: NewsDetail, loading: boolean): ArticleView {
  const link = usableLink(detail.url);
  return {
    mode: 'news',
    key,
    title: detail.title,
    content: detail.content,
    source: detail.source,
    topic: detail.topic,
    published_ms: detail.published_ms,
    link,
    related: listedSources(detail.related_sources, link ?? detail.url),
    loading,
    pending: detail.pending,
    failed: false,
    translated: detail.translated,
    revision: detail.revision,
  };
}

function placeholder(key: string, hint: ReaderHint): ArticleView {
  const link = usableLink(hint.url);
  return {
    mode: 'news',
    key,
    title: cleanLine(hint.title),
    content: cleanLine(hint.summary) || cleanLine(hint.title),
    source: cleanLine(hint.source),
    topic: hint.topic ?? '',
    published_ms: hint.published_ms ?? NaN,
    link,
    related: listedSources(hint.related_sources ?? [], link ?? hint.url ?? null),
    loading: true,
    pending: false,
    failed: false,
    translated: false,
    revision: hint.revision,
  };
}

const sameRevision = (held: { revision?: number | null }, hint: ReaderHint) =>
  typeof held.revision === 'number' && held.revision === hint.revision;

export class NewsReader {
  readonly view: Signal<ReaderView | null> = signal(null);
  private readonly hints = new RecentMap<ReaderHint>(HINT_LIMIT);
  private readonly details = new RecentMap<NewsDetail>(DETAIL_LIMIT);
  private turn = 0;
  private controller: AbortController | null = null;

  constructor(private readonly deps: ReaderDeps) {}

  get isOpen(): boolean {
    return this.view.value !== null;
  }

  // Ends the running turn: aborts its request and makes its late answers stale.
  private nextTurn(): number {
    this.controller?.abort();
    this.controller = null;
    this.turn += 1;
    return this.turn;
  }

  async openNews(kind: string, id: string, hint?: ReaderHint): Promise<void> {
    const turn = this.nextTurn();
    const key = `${kind}:${id}`;
    if (hint) this.hints.set(key, hint);
    const known = hint ?? this.hints.get(key) ?? {};
    const held = this.details.get(key);
    if (held && sameRevision(held, known)) {
      this.details.set(key, held);
      this.view.value = articleView(key, held, false);
      return;
    }
    const shown = this.view.value;
    this.view.value =
      shown?.mode === 'news' && shown.key === key
        ? { ...shown, loading: true, failed: false }
        : placeholder(key, known);

    const stored = await this.deps.getVeru(NEWS_DETAIL_KIND, key).catch(() => undefined);
    if (turn !== this.turn) return;
    if (stored && sameRevision(stored, known)) {
      const detail = readDetail(kind, id, stored.data, known);
      if (detail && !detail.pending) {
        this.details.set(key, detail);
        this.view.value = articleView(key, detail, false);
        return;
      }
    }

    const controller = new AbortController();
    this.controller = controller;
    let answer: unknown;
    try {
      answer = await this.deps.request(
        `/v1/news/detail?kind=${encodeURIComponent(kind)}&id=${encodeURIComponent(id)}`,
        { auth: false, timeout: DETAIL_TIMEOUT_MS, signal: controller.signal },
      );
    } catch (error) {
      if (turn !== this.turn || isAbortError(error)) return;
      this.controller = null;
      const current = this.view.value;
      if (current?.mode === 'news') this.view.value = { ...current, loading: false, failed: true };
      return;
    }
    if (turn !== this.turn) return;
    this.controller = null;
    const detail = readDetail(kind, id, answer, known);
    if (!detail) {
      const current = this.view.value;
      if (current?.mode === 'news') this.view.value = { ...current, loading: false, failed: true };
      return;
    }
    this.view.value = articleView(key, detail, false);
    if (!detail.pending) {
      this.details.set(key, detail);
      void this.deps.putVeru(NEWS_DETAIL_KIND, key, detail, { revision: detail.revision ?? null });
    }
  }

  openMacro(event: MacroEvent): void {
    this.nextTurn();
    this.view.value = { mode: 'macro', event };
  }

  openInfo(title: string, content: string, source = '数据来源'): void {
    this.nextTurn();
    this.view.value = { mode: 'info', title: cleanLine(title), content: cleanBlock(content), source };
  }

  close(): void {
    this.nextTurn();
    this.view.value = null;
  }

  // Re-reads the open article (after a failure, or while its translation is being prepared).
  reload(): void {
    const shown = this.view.value;
    if (shown?.mode !== 'news') return;
    const split = shown.key.indexOf(':');
    void this.openNews(shown.key.slice(0, split), shown.key.slice(split + 1));
  }
}
