// The market screen's news data: three sources (crypto news, the archive's first page, the macro
// calendar) drawn first from storage, refreshed while the screen is active and the page visible,
// and replaced by the public dashboard's deliveries; the clock the highlights are built on; and the
// news scene's archive list.
import { computed, signal } from '@preact/signals';
import { fetchPublicVeru, peekPublicVeru } from '../../core/cache/publicViews';
import { readTimed, writeTimed } from '../../core/cache/timedValues';
import { isPlainRecord } from '../../core/cache/localStore';
import { listen } from '../../core/appEvents';
import { dashboardValue } from '../dashboard/publicDashboard';
import {
  buildEventHighlights,
  majorLiquidations,
  readMacroEvents,
  readNewsItems,
  visibleMacroEvents,
  type LiquidationRecord,
  type MacroEvent,
  type NewsItem,
} from '../../news/kit';
import { SourceLoader } from './sourceLoader';
import { mergeArchive } from './archiveList';

export const CRYPTO_PATH = '/v1/news/list?kind=crypto&limit=30';
export const ARCHIVE_PATH = '/v1/news/archive?limit=30';
export const MACRO_PATH = '/v1/news/macro?limit=20';
export const CRYPTO_KEY = 'qv_c_news_crypto';
export const LATEST_KEY = 'qv_c_news_latest';
export const MACRO_KEY = 'qv_c_news_macro';
export const MAJOR_LIQUIDATIONS_KEY = 'qv_c_major_liquidations';
const STORED_NEWS_MS = 7 * 86_400_000;
const STORED_LIQUIDATIONS_MS = 3_600_000;
export const REFRESH_MS = 30_000;
export const MIN_REFRESH_GAP_MS = 10_000;
export const CLOCK_MS = 10_000;
const KEPT = { crypto: 30, latest: 30, macro: 20 };
const DASHBOARD_CHANNELS = ['news', 'market', 'feeds', 'fear'];

export interface ArchiveState {
  items: NewsItem[];
  nextCursor: string | null;
  hasMore: boolean;
  loading: boolean;
  failed: boolean;
  loaded: boolean; // a page (from the service, the dashboard or the cache) is in the list
}

const isVisible = () => typeof document === 'undefined' || document.visibilityState !== 'hidden';

function readLiquidationList(value: unknown): LiquidationRecord[] {
  return Array.isArray(value) ? value.filter(isPlainRecord) : [];
}

const sameLiquidations = (a: readonly LiquidationRecord[], b: readonly LiquidationRecord[]) =>
  a.length === b.length &&
  a.every((row, i) => row.id === b[i]?.id && row.notional_usd === b[i]?.notional_usd);

function archivePage(value: unknown): { items: NewsItem[]; nextCursor: string | null; hasMore: boolean } {
  const record = isPlainRecord(value) ? value : {};
  const cursor = record.next_cursor;
  return {
    items: readNewsItems(record.items),
    nextCursor: typeof cursor === 'string' && cursor !== '' ? cursor : null,
    hasMore: record.has_more === true,
  };
}

export class MarketNews {
  readonly crypto = signal<NewsItem[]>(readNewsItems(readTimed(CRYPTO_KEY, STORED_NEWS_MS)));
  readonly latest = signal<NewsItem[]>(readNewsItems(readTimed(LATEST_KEY, STORED_NEWS_MS)));
  readonly macro = signal<MacroEvent[]>(readMacroEvents(readTimed(MACRO_KEY, STORED_NEWS_MS)));
  readonly liquidations = signal<LiquidationRecord[]>(
    readLiquidationList(readTimed(MAJOR_LIQUIDATIONS_KEY, STORED_LIQUIDATIONS_MS)),
  );
  readonly clock = signal(Date.now());
  readonly archive = signal<ArchiveState>({
    items: [],
    nextCursor: null,
    hasMore: false,
    loading: false,
    failed: false,
    loaded: false,
  });

  readonly sources = {
    crypto: new SourceLoader(
      () => fetchPublicVeru(CRYPTO_PATH),
      (value) => this.setList('crypto', readNewsItems(value)),
    ),
    latest: new SourceLoader(
      () => fetchPublicVeru(ARCHIVE_PATH),
      (value) => this.setList('latest', readNewsItems(value)),
    ),
    macro: new SourceLoader(
      () => fetchPublicVeru(MACRO_PATH),
      (value) => this.setList('macro', readMacroEvents(value)),
    ),
  };

  readonly anyError = computed(() => Object.values(this.sources).some((source) => source.state.value.error));
  readonly visibleMacro = computed(() => visibleMacroEvents(this.macro.value, this.clock.value));
  readonly highlights = computed(() =>
    buildEventHighlights(this.macro.value, this.crypto.value, this.liquidations.value, this.clock.value),
  );

  private active = false;
  private lastRefresh = -Infinity;
  private timers: ReturnType<typeof setInterval>[] = [];
  private stops: Array<() => void> = [];
  private archiveTurn = 0;

  constructor(private readonly now: () => number = () => Date.now()) {}

  private setList(name: 'crypto' | 'latest', items: NewsItem[]): void;
  private setList(name: 'macro', items: MacroEvent[]): void;
  private setList(name: 'crypto' | 'latest' | 'macro', items: NewsItem[] | MacroEvent[]): void {
    const kept = items.slice(0, KEPT[name]);
    if (name === 'macro') this.macro.value = kept as MacroEvent[];
    else this[name].value = kept as NewsItem[];
    writeTimed({ crypto: CRYPTO_KEY, latest: LATEST_KEY, macro: MACRO_KEY }[name], kept);
  }

  // Loads all three sources: only while active and visible, and at most every 10 s unless forced.
  refresh(force = false): void {
    if (!this.active || !isVisible()) return;
    const now = this.now();
    if (!force && now - this.lastRefresh < MIN_REFRESH_GAP_MS) return;
    this.lastRefresh = now;
    for (const source of Object.values(this.sources)) void source.load(force);
  }

  setActive(active: boolean): void {
    if (active === this.active) return;
    this.active = active;
    for (const stop of this.stops.splice(0)) stop();
    for (const timer of this.timers.splice(0)) clearInterval(timer);
    if (!active) return;
    this.tick();
    this.refresh();
    this.timers.push(
      setInterval(() => this.refresh(), REFRESH_MS),
      setInterval(() => this.tick(), CLOCK_MS),
    );
    this.stops.push(
      listen(document, 'visibilitychange', () => {
        if (!isVisible()) return;
        this.tick();
        this.refresh();
      }),
      listen<CustomEvent>(window, 'qv:dashboard', (event) => this.onDashboard(event.detail)),
    );
  }

  dispose(): void {
    this.setActive(false);
  }

  private tick(): void {
    if (this.active && isVisible()) this.clock.value = this.now();
  }

  // A delivery of the public dashboard: its news lists replace ours, its liquidations join ours.
  onDashboard(detail: unknown): void {
    if (!this.active) return;
    const channels = isPlainRecord(detail) ? detail.channels : undefined;
    if (Array.isArray(channels) && !channels.some((name) => DASHBOARD_CHANNELS.includes(name))) return;
    const news = dashboardValue('news');
    if (isPlainRecord(news)) {
      const listOf = (part: unknown) =>
        isPlainRecord(part) && Array.isArray(part.items) ? part.items : null;
      const crypto = listOf(news.crypto);
      const archive = listOf(news.archive);
      const macro = listOf(news.macro);
      if (crypto) this.setList('crypto', readNewsItems(crypto));
      if (archive) this.setList('latest', readNewsItems(archive));
      if (macro) this.setList('macro', readMacroEvents(macro));
      if (archive && this.archive.value.items.length === 0)
        this.takeArchivePage(archivePage(news.archive), false);
    }
    const feeds = dashboardValue('feeds');
    const rows =
      isPlainRecord(feeds) && isPlainRecord(feeds.liquidations) ? feeds.liquidations.items : undefined;
    if (Array.isArray(rows)) {
      const merged = majorLiquidations(
        [...this.liquidations.value, ...readLiquidationList(rows)],
        this.now(),
      );
      if (!sameLiquidations(merged, this.liquidations.value)) {
        this.liquidations.value = merged;
        writeTimed(MAJOR_LIQUIDATIONS_KEY, merged);
      }
    }
  }

  private takeArchivePage(page: ReturnType<typeof archivePage>, older: boolean): void {
    const state = this.archive.value;
    this.archive.value = {
      ...state,
      items: mergeArchive(state.items, page.items, older),
      nextCursor: page.nextCursor,
      hasMore: page.hasMore,
      loaded: true,
    };
  }

  // Entering the news scene: the cached first page, else a load of it.
  enterNewsScene(): void {
    if (this.archive.value.items.length > 0) return;
    const cached = peekPublicVeru(ARCHIVE_PATH);
    if (cached !== undefined) {
      const page = archivePage(cached);
      if (page.items.length > 0) {
        this.takeArchivePage(page, false);
        return;
      }
    }
    void this.loadArchive(false);
  }

  // One archive load at a time: the first page, or the page after the last cursor.
  async loadArchive(older: boolean): Promise<void> {
    const state = this.archive.value;
    if (state.loading) return;
    if (older && !state.nextCursor) return;
    const path = older
      ? `${ARCHIVE_PATH}&cursor=${encodeURIComponent(state.nextCursor ?? '')}`
      : ARCHIVE_PATH;
    const turn = (this.archiveTurn += 1);
    this.archive.value = { ...state, loading: true, failed: false };
    try {
      const page = archivePage(await fetchPublicVeru(path));
      if (turn !== this.archiveTurn) return;
      this.archive.value = { ...this.archive.value, loading: false };
      this.takeArchivePage(page, older);
    } catch {
      if (turn !== this.archiveTurn) return;
      this.archive.value = { ...this.archive.value, loading: false, failed: true };
    }
  }
}
