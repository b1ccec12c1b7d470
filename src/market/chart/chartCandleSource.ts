// The coin chart's candle list: what it shows, where it came from and how it stays current. The
// chart draws from memory or the stores at once, then from the network; a tail refresh keeps it
// current without live data; scrolling back loads older history; live bars and price ticks move
// the newest bar. Every asynchronous answer carries the generation and key it started with and is
// dropped when either changed.
import { computed, signal, type ReadonlySignal } from '@preact/signals';
import type { LiveBar } from '../../core/candles/candle';
import { bucketStart, intervalLabel, intervalSeconds } from '../../core/candles/intervals';
import { translate } from '../../core/language/language';
import { isAbortError } from '../../core/net/deadline';
import { RecentMap } from '../../core/util/recentMap';
import {
  copyCandle,
  isFreshAt,
  isValidCandleList,
  MAX_LIST_ROWS,
  MAX_SHOWN_ROWS,
  sameCandle,
  candleKey,
  type Candle,
  type CandleSnapshot,
} from '../candles/candle';
import { InvalidCandlesError, PREFETCH_FRESH_MS, type CandleLoader } from '../candles/candleLoader';
import { FULL_LIMIT, TAIL_LIMIT } from '../candles/fetchKlines';
import { mergeHistory, mergeLiveCandles, unionByTime } from '../candles/merge';
import type { NetworkBudget } from '../candles/networkBudget';
import { baseOf } from '../symbols/symbolRules';
import type { ChartView, LogicalRange } from './chartView';
import { errorCode, errorMessage, statusLine, TEXT, type OlderState } from './chartSourceTexts';
import { foldLiveBars } from './liveBarFold';

export { TEXT };

export type { ChartView, LiveBar, LogicalRange };

export const TAIL_REFRESH_MS = 10_000;
const STALE_DATA_MS = 60_000;
const QUOTE_MAX_AGE_MS = 10_000;
const REMEMBERED_KEYS = 24;
const OLDER_TRIGGER_BARS = 30;
export const MARKET_INACTIVE = 'MARKET_INACTIVE';

// How the chart should apply a new list: redraw everything or update the newest bar, then move the
// visible logical range by `shift` bars. (A key shown again gets its remembered view from the chart.)
export interface ShownChange {
  redraw: 'full' | 'last';
  shift: number;
  // Indicators can follow incrementally unless the whole list was redrawn.
  incremental: boolean;
}

export interface LiveQuoteLike {
  price: number;
  ts?: number;
}

export interface SourceDeps {
  loader: Pick<
    CandleLoader,
    'loadCandles' | 'peekSnapshot' | 'readSnapshot' | 'queueSnapshotWrite' | 'prefetchIntervals'
  >;
  // GET "/klines" with the given limit (and `before`), abortable; the service's answer unchecked.
  fetchRows(
    query: { symbol: string; interval: string; limit: number; before?: number },
    signal: AbortSignal,
  ): Promise<unknown>;
  liveBars(key: string): readonly LiveBar[];
  isLive(symbol: string, interval: string): boolean;
  budget(): NetworkBudget;
  now(): number;
}

interface Running {
  key: string;
  controller: AbortController;
}

// Lists of recently shown keys, shared by every chart so that reopening one is instant.
const shownCopies = new RecentMap<CandleSnapshot>(REMEMBERED_KEYS);

export class ChartCandleSource {
  readonly rows = signal<readonly Candle[]>([]);
  readonly shownKey = signal<string | null>(null);
  readonly dataAt = signal(0);
  readonly updatedAt = signal(0);
  readonly loading = signal(false);
  readonly notReady = signal(true);
  readonly error = signal('');
  // The service's message when the contract no longer trades; the chart shows it as its status.
  readonly inactiveMessage = signal('');
  readonly older = signal<OlderState>('idle');
  readonly lastChange = signal<ShownChange | null>(null);
  private readonly clock = signal(0);
  private readonly keyParts = signal<{ symbol: string; interval: string }>({ symbol: '', interval: '' });
  private switchingFrom = signal<string | null>(null);

  private generation = 0;
  private full: Running | null = null;
  private tail: Running | null = null;
  private olderLoad: Running | null = null;
  private appliedEvents = new Map<number, number>();
  private closed = false;

  constructor(
    private readonly deps: SourceDeps,
    private readonly view: ChartView,
    symbol: string,
    interval: string,
  ) {
    this.keyParts.value = { symbol, interval };
  }

  get symbol(): string {
    return this.keyParts.value.symbol;
  }
  get interval(): string {
    return this.keyParts.value.interval;
  }
  get key(): string {
    return candleKey(this.symbol, this.interval);
  }
  private get seconds(): number {
    return intervalSeconds(this.interval);
  }

  // ---- status texts ---------------------------------------------------------------------

  readonly statusText: ReadonlySignal<string> = computed(() => {
    void this.clock.value;
    return statusLine({
      older: this.older.value,
      indicatorsBusy: this.view.indicatorsBusy.value,
      live: this.liveNow(),
      updatedAt: this.updatedAt.value,
      now: this.deps.now(),
    });
  });

  readonly priceBadge: ReadonlySignal<string> = computed(() => {
    void this.clock.value;
    if (this.error.value) return translate(TEXT.badgeStale);
    if (this.loading.value) return translate(TEXT.badgeLoading);
    return this.liveNow() ? '' : translate(TEXT.badgeNotLive);
  });

  readonly placeholder: ReadonlySignal<string> = computed(
    () =>
      `${translate(TEXT.loadingBoard)} ${baseOf(this.keyParts.value.symbol)} ${translate(TEXT.boardSuffix)}`,
  );

  // "Switching · current chart 1H" while the old key's list stays up for the new one.
  readonly switchingText: ReadonlySignal<string> = computed(() => {
    const from = this.switchingFrom.value;
    return from === null ? '' : `${translate(TEXT.switching)} ${intervalLabel(from)}`;
  });

  private running(): boolean {
    return this.view.active.peek() && this.view.visible.peek();
  }

  private liveNow(): boolean {
    return this.deps.isLive(this.symbol, this.interval);
  }

  // Re-evaluates the texts that depend on the time passing.
  tickClock(): void {
    this.clock.value += 1;
  }

  // ---- showing --------------------------------------------------------------------------

  private show(key: string, rows: readonly Candle[], change: ShownChange): void {
    this.rows.value = rows;
    this.shownKey.value = key;
    this.switchingFrom.value = null;
    this.notReady.value = rows.length === 0;
    this.lastChange.value = change;
  }

  private withLive(rows: readonly Candle[]): readonly Candle[] {
    if (!this.liveNow()) return rows;
    const merged = mergeLiveCandles(rows, this.deps.liveBars(this.key), this.seconds);
    return merged.length > MAX_SHOWN_ROWS ? merged.slice(merged.length - MAX_SHOWN_ROWS) : merged;
  }

  private showsCurrentKey(): boolean {
    return this.shownKey.value === this.key && this.rows.value.length > 0;
  }

  private fullRunning(key: string): boolean {
    return this.full !== null && this.full.key === key && !this.full.controller.signal.aborted;
  }

  private startPrefetch(): void {
    if (!this.deps.budget().candles) return;
    void this.deps.loader
      .prefetchIntervals(this.symbol, { interval: this.interval, canContinue: () => this.canPrefetch() })
      .catch(() => {});
  }

  private canPrefetch(): boolean {
    return !this.closed && this.running();
  }

  // ---- full load ------------------------------------------------------------------------

  async fullLoad(force = false): Promise<void> {
    const key = this.key;
    const { symbol, interval } = this;
    if (this.fullRunning(key)) return;
    this.full?.controller.abort();
    const generation = ++this.generation;
    const running: Running = { key, controller: new AbortController() };
    this.full = running;
    const current = () =>
      !this.closed &&
      this.generation === generation &&
      this.key === key &&
      !running.controller.signal.aborted;

    const candidate = this.newestCopy(key);
    const now = this.deps.now();
    if (candidate && isFreshAt(candidate.at, now) && this.shownKey.value !== key) {
      this.show(key, this.withLive(candidate.rows), {
        redraw: 'full',
        shift: 0,
        incremental: false,
      });
      this.dataAt.value = candidate.at;
    }
    if (!force && candidate && now - candidate.at < PREFETCH_FRESH_MS) {
      this.full = null;
      if (now - candidate.at > TAIL_REFRESH_MS) void this.refreshTail();
      this.startPrefetch();
      return;
    }

    this.loading.value = true;
    if (!this.showsCurrentKey()) this.notReady.value = true;
    let networkFailed = false;
    let networkDone = false;
    void this.deps.loader.readSnapshot(key).then((stored) => {
      if (!stored || networkDone || !current()) return;
      const shownAt = this.shownKey.value === key ? this.dataAt.value : -Infinity;
      if (stored.at <= shownAt) return;
      this.show(key, this.withLive(stored.rows), {
        redraw: 'full',
        shift: 0,
        incremental: false,
      });
      this.dataAt.value = stored.at;
      if (networkFailed) this.error.value = translate(TEXT.staleRetry);
    });

    let stage: string = TEXT.stageRequest;
    try {
      const fresh = await this.deps.loader.loadCandles(symbol, interval, {
        signal: running.controller.signal,
      });
      if (!current()) return;
      stage = TEXT.stageValidate;
      if (fresh.length === 0) throw new Error('empty klines');
      stage = TEXT.stageDraw;
      const showsKey = this.showsCurrentKey();
      const merged = showsKey ? mergeHistory(this.rows.value, fresh) : fresh;
      const at = this.deps.now();
      this.show(key, this.withLive(merged), {
        redraw: 'full',
        shift: 0,
        incremental: false,
      });
      networkDone = true;
      this.dataAt.value = at;
      this.updatedAt.value = at;
      this.error.value = '';
      this.inactiveMessage.value = '';
      this.saveVeru();
      this.startPrefetch();
    } catch (error) {
      if (!current() || isAbortError(error)) return;
      networkFailed = true;
      if (error instanceof InvalidCandlesError) stage = TEXT.stageValidate;
      this.fail(error, stage);
    } finally {
      if (this.full === running) {
        this.full = null;
        this.loading.value = false;
      }
    }
  }

  private newestCopy(key: string): CandleSnapshot | undefined {
    const own = shownCopies.get(key);
    const loaded = this.deps.loader.peekSnapshot(key);
    if (!own) return loaded;
    if (!loaded) return own;
    return own.at >= loaded.at ? own : loaded;
  }

  private fail(error: unknown, stage: string): void {
    if (errorCode(error) === MARKET_INACTIVE) {
      this.markInactive(errorMessage(error));
      return;
    }
    if (this.showsCurrentKey()) {
      this.error.value = translate(TEXT.staleRetry);
      return;
    }
    this.error.value = `${translate(TEXT.loadFailed)}（${translate(stage)}：${errorMessage(error)}），${translate(TEXT.clickRetry)}`;
    this.notReady.value = true;
  }

  private markInactive(message: string): void {
    this.reset(false);
    this.show(this.key, [], { redraw: 'full', shift: 0, incremental: false });
    this.error.value = message;
    this.inactiveMessage.value = message;
  }

  // What clicking the error text does.
  retry(): void {
    void this.fullLoad(true);
  }

  // ---- tail refresh ---------------------------------------------------------------------

  async refreshTail(): Promise<void> {
    if (!this.view.visible.peek() || !this.showsCurrentKey() || this.tail || this.fullRunning(this.key))
      return;
    const key = this.key;
    const { symbol, interval, seconds } = this;
    const shown = this.rows.value;
    const last = shown[shown.length - 1] as Candle;
    if (this.deps.now() / 1000 - last.time > 4 * seconds) {
      await this.fullLoad(true);
      return;
    }
    const generation = this.generation;
    const running: Running = { key, controller: new AbortController() };
    this.tail = running;
    const current = () => !this.closed && this.generation === generation && this.key === key;
    try {
      const answer = await this.deps.fetchRows(
        { symbol, interval, limit: TAIL_LIMIT },
        running.controller.signal,
      );
      if (!current() || !Array.isArray(answer) || answer.length === 0) return;
      if (!isValidCandleList(answer)) throw new InvalidCandlesError();
      const now = this.deps.now();
      this.updatedAt.value = now;
      this.error.value = '';
      this.applyNewer(this.withLive(answer.map(copyCandle)));
      this.dataAt.value = now;
      this.saveVeru();
    } catch (error) {
      if (!current() || isAbortError(error)) return;
      if (errorCode(error) === MARKET_INACTIVE) this.markInactive(errorMessage(error));
      else this.error.value = translate(TEXT.staleRetry);
    } finally {
      if (this.tail === running) this.tail = null;
    }
  }

  // Merges newer rows into the shown list and tells the chart how little it needs to redraw.
  private applyNewer(fresh: readonly Candle[]): void {
    const shown = this.rows.value;
    const byTime = new Map(shown.map((row) => [row.time, row]));
    const previousLast = (shown[shown.length - 1] as Candle).time;
    const changed = fresh.filter((row) => {
      const old = byTime.get(row.time);
      return !old || !sameCandle(old, row);
    });
    if (changed.length === 0) return;
    const added = changed.filter((row) => !byTime.has(row.time)).length;
    const merged = unionByTime(shown, fresh);
    const cut = shown.length + added - merged.length;
    const redraw = cut > 0 || added > 1 || changed.some((row) => row.time < previousLast) ? 'full' : 'last';
    this.show(this.key, merged, {
      redraw,
      shift: this.followShift(shown.length, added) - cut,
      incremental: redraw === 'last',
    });
  }

  // New bars move the view along only when it showed the right edge.
  private followShift(previousCount: number, added: number): number {
    const range = this.view.range();
    return range && range.to >= previousCount - 2 ? added : 0;
  }

  // ---- older history --------------------------------------------------------------------

  // Called by the chart when its visible range changes.
  onVisibleRange(range: LogicalRange): void {
    if (range.from <= OLDER_TRIGGER_BARS) void this.loadOlder();
  }

  async loadOlder(force = false): Promise<void> {
    const state = this.older.value;
    if (!this.running() || !this.showsCurrentKey() || this.olderLoad) return;
    if (state === 'end' || this.view.moving.peek() || (state === 'failed' && !force)) return;
    const shown = this.rows.value;
    if (shown.length >= MAX_SHOWN_ROWS) {
      this.older.value = 'end';
      return;
    }
    const key = this.key;
    const { symbol, interval } = this;
    const generation = this.generation;
    const first = (shown[0] as Candle).time;
    const running: Running = { key, controller: new AbortController() };
    this.olderLoad = running;
    this.older.value = 'loading';
    const current = () => !this.closed && this.generation === generation && this.key === key;
    try {
      const answer = await this.deps.fetchRows(
        { symbol, interval, limit: FULL_LIMIT, before: first },
        running.controller.signal,
      );
      if (!current()) return;
      if (!Array.isArray(answer) || (answer.length > 0 && !isValidCandleList(answer)))
        throw new InvalidCandlesError();
      const now = this.rows.value;
      const firstNow = (now[0] as Candle).time;
      const room = MAX_SHOWN_ROWS - now.length;
      const older = (answer as Candle[]).filter((row) => row.time < firstNow).map(copyCandle);
      const kept = room > 0 ? older.slice(Math.max(0, older.length - room)) : [];
      if (kept.length === 0) {
        this.older.value = 'end';
        return;
      }
      this.show(key, [...kept, ...now], { redraw: 'full', shift: kept.length, incremental: false });
      this.older.value = 'idle';
      this.saveVeru();
    } catch (error) {
      if (!current() || isAbortError(error)) return;
      this.older.value = 'failed';
    } finally {
      if (this.olderLoad === running) {
        this.olderLoad = null;
        if (this.older.value === 'loading') this.older.value = 'idle';
      }
    }
  }

  // ---- live data ------------------------------------------------------------------------

  applyLiveCandles(): void {
    if (!this.running() || !this.showsCurrentKey()) return;
    const shown = this.rows.value;
    const nowMs = this.deps.now();
    const notedLast = (shown[shown.length - 1] as Candle).time;
    const fold = foldLiveBars(
      shown,
      this.deps.liveBars(this.key),
      this.appliedEvents,
      nowMs / 1000,
      this.seconds,
      () => void this.refreshTail(),
    );
    if (fold.anyFresh) {
      this.updatedAt.value = nowMs;
      this.error.value = '';
    }
    const rows = fold.rows;
    if (!rows) return;
    const newestChanged = (rows[rows.length - 1] as Candle).time !== notedLast;
    this.show(this.key, rows, {
      redraw: fold.full ? 'full' : 'last',
      shift: newestChanged ? this.followShift(shown.length, fold.appended) - fold.cut : 0,
      incremental: !fold.full,
    });
  }

  applyPriceTick(quote: LiveQuoteLike | undefined): void {
    if (!quote || this.liveNow() || !this.showsCurrentKey()) return;
    const shown = this.rows.value;
    const last = shown[shown.length - 1] as Candle;
    const nowMs = this.deps.now();
    if (last.time !== bucketStart(nowMs / 1000, this.interval)) {
      void this.refreshTail();
      return;
    }
    const price = quote.price;
    const fresh = typeof quote.ts === 'number' && nowMs - quote.ts * 1000 <= QUOTE_MAX_AGE_MS;
    if (!fresh || !(typeof price === 'number' && Number.isFinite(price) && price > 0)) return;
    const updated = {
      ...last,
      high: Math.max(last.high, price),
      low: Math.min(last.low, price),
      close: price,
    };
    if (sameCandle(updated, last)) return;
    this.show(this.key, [...shown.slice(0, -1), updated], { redraw: 'last', shift: 0, incremental: true });
  }

  // ---- keeping ----------------------------------------------------------------------------

  saveVeru(): void {
    const key = this.shownKey.value;
    const rows = this.rows.value;
    if (key === null || rows.length === 0) return;
    const at = this.dataAt.value;
    if (!isFreshAt(at, this.deps.now())) return;
    shownCopies.set(key, Object.freeze({ at, rows }));
    this.deps.loader.queueSnapshotWrite(key, {
      at,
      rows: rows.slice(Math.max(0, rows.length - MAX_LIST_ROWS)),
    });
  }

  // Switches to another symbol or interval. With `keepShown` the old list stays up until the new
  // key's data arrives.
  setKey(symbol: string, interval: string, keepShown = false): void {
    if (symbol === this.symbol && interval === this.interval) return;
    const previousInterval = this.interval;
    this.saveVeru();
    this.keyParts.value = { symbol, interval };
    this.reset(keepShown);
    if (keepShown && this.rows.value.length > 0) this.switchingFrom.value = previousInterval;
  }

  reset(keepShown = false): void {
    this.generation += 1;
    for (const running of [this.full, this.tail, this.olderLoad]) running?.controller.abort();
    this.full = null;
    this.tail = null;
    this.olderLoad = null;
    this.older.value = 'idle';
    this.appliedEvents.clear();
    this.loading.value = false;
    this.error.value = '';
    this.inactiveMessage.value = '';
    if (!keepShown) {
      this.rows.value = [];
      this.shownKey.value = null;
      this.notReady.value = true;
      this.dataAt.value = 0;
      this.lastChange.value = { redraw: 'full', shift: 0, incremental: false };
    }
  }

  // ---- life cycle -------------------------------------------------------------------------

  // The periodic refresh: without live bars, or when the network data is a minute old.
  onTimer(): void {
    this.tickClock();
    if (!this.running()) return;
    if (!this.liveNow() || this.deps.now() - this.dataAt.value > STALE_DATA_MS) void this.refreshTail();
  }

  // The window became visible again (visibility, page show, back online).
  onShown(): void {
    if (!this.view.active.peek()) return;
    if (!this.showsCurrentKey()) {
      void this.fullLoad();
      return;
    }
    const shown = this.rows.value;
    const last = shown[shown.length - 1] as Candle;
    const nowMs = this.deps.now();
    if (nowMs / 1000 - last.time >= 2 * this.seconds || nowMs - this.dataAt.value > TAIL_REFRESH_MS) {
      void this.refreshTail();
    }
    this.startPrefetch();
  }

  onHidden(): void {
    this.full?.controller.abort();
    this.tail?.controller.abort();
    this.full = null;
    this.tail = null;
    this.loading.value = false;
  }

  close(): void {
    this.saveVeru();
    this.reset(true);
    this.closed = true;
  }
}
