// One coin chart's working parts wired together: the candle source, the toolkit panes, the
// indicators (indicatorDrawing.ts), the quote, the saved views, the price-axis stretch
// (axisStretch.ts) and the overlay state the screen draws (overlayLayout.ts). The screen component
// owns the elements and forwards its life cycle here.
import { batch, computed, effect, signal, untracked } from '@preact/signals';
import type { Candle } from '../../core/candles/candle';
import { intervalSeconds, isInterval } from '../../core/candles/intervals';
import { request } from '../../core/api/serviceClient';
import { currentLanguage } from '../../core/language/language';
import { pulledSettings } from '../../core/settings/settingsStore';
import { INDICATOR_PARAMS_SETTING } from '../../core/settings/userSettings';
import { chartColours } from '../../core/shell/theme';
import { liveQuotes, startTicks, subscribeSymbols, unsubscribeSymbols } from '../../core/ticks/ticksStream';
import { DEFAULT_MAIN, DEFAULT_SUB, type MainOverlay, type SubPane } from '../indicators/indicatorChoice';
import { loadIndicatorParams, type IndicatorParams } from '../indicators/indicatorParams';
import { pricePrecision } from '../symbols/symbolRules';
import { AxisStretch } from './axisStretch';
import type { ChartCandleSource, ShownChange } from './chartCandleSource';
import { ChartPanes } from './chartPanes';
import { attachChartCandleSource, createChartCandleSource } from './chartSourceWiring';
import type { ChartView, LogicalRange } from './chartView';
import { sameDrawingContext, type DrawingContext } from './drawingSeam';
import { IndicatorDrawing } from './indicatorDrawing';
import { LastBarAnimation } from './lastBarAnimation';
import { layoutOverlay, markerLabelWidth, type ChartCursor, type OverlayState } from './overlayLayout';
import { indicatorPaneHeight } from './paneLayout';
import { isLiveFresh, shownQuote, type ChartQuote, type LiveQuoteFields } from './quote';
import { captureVeru, defaultRange, restoreRange, savedVerus, type SavedVeru } from './savedViews';
import { TickerPoller } from './tickerPoller';

export type { AxisLabel, OverlayState, PaneOverlay } from './overlayLayout';

export const DEFAULT_INTERVAL = '15m';

export interface ChartElements {
  area: HTMLElement;
  main: HTMLElement;
  panes: HTMLElement;
}

const LOCALES = { 'zh-Hans': 'zh-CN', 'zh-Hant': 'zh-TW', en: 'en-US' } as const;

export class CoinChartController {
  readonly interval = signal<string>(DEFAULT_INTERVAL);
  readonly mainOverlay = signal<MainOverlay | null>(DEFAULT_MAIN);
  readonly subPanes = signal<SubPane[]>([...DEFAULT_SUB]);
  readonly params = signal<IndicatorParams>(loadIndicatorParams());
  readonly ticker = signal<ChartQuote | null>(null);
  readonly quote = signal<ChartQuote | null>(null);
  readonly hoverIndex = signal<number | null>(null);
  readonly overlay = signal<OverlayState | null>(null);
  // The drawing layer's view of the chart (desktop layout, while data is shown) and the count of
  // overlay renders it redraws by.
  readonly drawingContext = signal<DrawingContext | null>(null);
  readonly overlayRevision = signal(0);
  // Raised every second while the chart runs: freshness of the live quote is a matter of time.
  private readonly second = signal(0);
  readonly source: ChartCandleSource;

  private panes: ChartPanes | null = null;
  private readonly activeFlag = signal(false);
  private readonly visibleFlag = signal(
    typeof document === 'undefined' || document.visibilityState !== 'hidden',
  );
  // Nested moves of the view by the chart itself.
  private readonly programmatic = signal(0);
  private readonly drawing = new IndicatorDrawing({
    stillShown: (rows) => this.active && this.visible && this.source.rows.value === rows,
    computedIn: (where) => {
      if (this.elements) this.elements.area.dataset.indicatorsComputed = where;
    },
  });
  readonly indicators = this.drawing.indicators;
  // What the candle source reads of the chart.
  private readonly view: ChartView = {
    active: this.activeFlag,
    visible: this.visibleFlag,
    moving: computed(() => this.programmatic.value > 0),
    indicatorsBusy: this.drawing.busy,
    range: () => this.panes?.range() ?? null,
  };
  private readonly poller: TickerPoller;
  private symbolValue: string;
  private started = false;
  private detach: (() => void) | null = null;
  private clock: ReturnType<typeof setInterval> | null = null;
  private frame = 0;
  private drawnKey: string | null = null;
  private drawnCount = 0;
  private cursor: ChartCursor | null = null;
  private stretch: AxisStretch | null = null;
  private readonly stops: (() => void)[] = [];
  private elements: ChartElements | null = null;
  // A view handed over by the shell, kept for the key it belongs to until that key is drawn.
  private pendingVeru: { key: string; view: SavedVeru } | null = null;
  private readonly animation = new LastBarAnimation({
    now: () => performance.now(),
    frame: (callback) => requestAnimationFrame(callback),
    cancel: (handle) => cancelAnimationFrame(handle),
    show: (bar) => {
      this.panes?.showLast(bar);
      this.scheduleOverlay();
    },
  });

  constructor(
    symbol: string,
    interval: string,
    readonly desktop: boolean,
  ) {
    this.symbolValue = symbol;
    this.interval.value = isInterval(interval) ? interval : DEFAULT_INTERVAL;
    this.source = createChartCandleSource(this.view, symbol, this.interval.value);
    this.poller = new TickerPoller(
      {
        fetchTicker: (name, abort) =>
          request(`/ticker?symbol=${encodeURIComponent(name)}`, { signal: abort, priority: 'high' }),
        liveFresh: (name) =>
          isLiveFresh(liveQuotes.value.get(name) as LiveQuoteFields | undefined, Date.now()),
        onQuote: (quote) => {
          this.ticker.value = quote;
        },
        onInactive: (message) => this.markInactive(message),
      },
      symbol,
    );
  }

  get symbol(): string {
    return this.symbolValue;
  }

  private get active(): boolean {
    return this.activeFlag.peek();
  }
  private get visible(): boolean {
    return this.visibleFlag.peek();
  }

  private moveView(range: LogicalRange): void {
    if (!this.panes) return;
    // Read with peek: a move inside an effect must not subscribe it to the count.
    this.programmatic.value = this.programmatic.peek() + 1;
    try {
      this.panes.setRange(range);
    } finally {
      this.programmatic.value = this.programmatic.peek() - 1;
    }
  }

  // ---- mounting -------------------------------------------------------------------------

  mount(elements: ChartElements): void {
    this.elements = elements;
    const panes = new ChartPanes(elements.main, elements.panes, chartColours(), this.locale(), {
      onRange: (range) => {
        if (this.programmatic.peek() === 0) this.source.onVisibleRange(range);
        this.scheduleOverlay();
      },
      onCrosshair: (index, pane, price) => {
        this.cursor = index === null ? null : { index, pane, price };
        this.hoverIndex.value = index;
        this.scheduleOverlay();
      },
    });
    this.panes = panes;
    panes.setPanes(this.subPanes.value, (name) => this.paneElement(name));
    const observer = new ResizeObserver(() => this.resize());
    observer.observe(elements.area);
    this.stops.push(() => observer.disconnect());
    this.stops.push(
      effect(() => {
        // Only a new change counts: the list and key it reads are written just before it.
        const change = this.source.lastChange.value;
        if (change) untracked(() => this.applyChange(change));
      }),
      // Parameters saved on another device arrive with the sign-in's settings pull.
      effect(() => {
        if (pulledSettings.value[INDICATOR_PARAMS_SETTING] !== undefined)
          untracked(() => this.setParams(loadIndicatorParams()));
      }),
      effect(() => {
        const colours = chartColours();
        untracked(() => this.panes?.setTheme(colours));
      }),
      effect(() => {
        const locale = this.locale();
        untracked(() => this.panes?.setLocale(locale));
      }),
      effect(() => {
        void this.second.value;
        const live = liveQuotes.value.get(this.source.symbol) as LiveQuoteFields | undefined;
        this.quote.value = shownQuote(
          this.source.symbol,
          this.ticker.value,
          live,
          Date.now(),
          this.source.inactiveMessage.value !== '',
        );
      }),
    );
    this.stretch = new AxisStretch(elements.main, {
      panes: () => this.panes,
      stretched: () => this.scheduleOverlay(),
      resetScale: () => this.resetScale(),
    });
    this.stops.push(this.stretch.attach());
    const onVisibility = () => this.setVisible(document.visibilityState !== 'hidden');
    document.addEventListener('visibilitychange', onVisibility);
    this.stops.push(() => document.removeEventListener('visibilitychange', onVisibility));
    this.resize();
  }

  private locale(): string {
    return LOCALES[currentLanguage.value] ?? 'zh-CN';
  }

  private paneElement(name: SubPane): HTMLElement {
    const element = document.createElement('div');
    element.className = 'coin-chart-pane';
    element.dataset.pane = name;
    return element;
  }

  // ---- activity -------------------------------------------------------------------------

  setActive(active: boolean): void {
    if (active === this.active) return;
    this.activeFlag.value = active;
    this.updateRunning();
  }

  setVisible(visible: boolean): void {
    if (visible === this.visible) return;
    this.visibleFlag.value = visible;
    this.updateRunning();
  }

  // The shell calls this when the tab shows again.
  onVisible(): void {
    this.visibleFlag.value = document.visibilityState !== 'hidden';
    this.updateRunning();
  }

  private updateRunning(): void {
    const run = this.active && this.visible;
    if (run && !this.detach) this.resume();
    else if (!run && this.detach) this.pause();
  }

  private resume(): void {
    startTicks();
    this.drawing.warm();
    subscribeSymbols([this.source.symbol], 'chart');
    this.detach = attachChartCandleSource(this.source);
    this.poller.start();
    this.clock = setInterval(() => {
      this.second.value += 1;
      this.source.tickClock();
      this.scheduleOverlay();
    }, 1000);
    this.resize();
    if (!this.started) {
      this.started = true;
      this.fullLoad();
    } else {
      this.source.onShown();
      void this.poller.fetch();
    }
  }

  private pause(): void {
    this.saveVeru();
    this.detach?.();
    this.detach = null;
    unsubscribeSymbols([this.source.symbol], 'chart');
    this.poller.stop();
    this.poller.cancel();
    if (this.clock !== null) clearInterval(this.clock);
    this.clock = null;
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.animation.stop();
    this.drawing.pause();
    this.source.onHidden();
    this.cursor = null;
    this.stretch?.end();
    this.panes?.clearCrosshairs();
  }

  fullLoad(force = false): void {
    if (this.source.inactiveMessage.value !== '' && !force) return;
    void this.source.fullLoad(force);
    void this.poller.fetch();
  }

  retry(): void {
    if (this.source.inactiveMessage.value !== '') return;
    this.source.retry();
    void this.poller.fetch();
  }

  private markInactive(message: string): void {
    batch(() => {
      this.source.reset(false);
      this.source.error.value = message;
      this.source.inactiveMessage.value = message;
    });
  }

  // ---- switching ------------------------------------------------------------------------

  setInterval(interval: string): boolean {
    if (!isInterval(interval) || interval === this.interval.value) return false;
    this.saveVeru();
    this.interval.value = interval;
    if (this.source.inactiveMessage.value !== '') return true;
    this.source.setKey(this.source.symbol, interval, true);
    this.drawing.forget();
    if (this.started) this.fullLoad();
    return true;
  }

  setSymbol(symbol: string, cachedQuote: ChartQuote | null = null): void {
    if (symbol === this.source.symbol) return;
    this.saveVeru();
    const running = this.detach !== null;
    if (running) unsubscribeSymbols([this.source.symbol], 'chart');
    this.symbolValue = symbol;
    this.source.setKey(symbol, this.interval.value, false);
    this.poller.setSymbol(symbol);
    this.ticker.value = cachedQuote;
    this.drawing.forget();
    this.overlay.value = null;
    this.drawnKey = null;
    this.panes?.setManualRange(null);
    if (running) subscribeSymbols([symbol], 'chart');
    if (this.started) this.fullLoad();
  }

  setOverlay(main: MainOverlay | null): void {
    this.mainOverlay.value = main;
    this.recomputeIndicators(false);
  }

  setPanes(sub: SubPane[]): void {
    const range = this.panes?.range();
    this.subPanes.value = sub;
    this.panes?.setPanes(sub, (name) => this.paneElement(name));
    this.resize();
    if (range) this.moveView(range);
    this.recomputeIndicators(false);
  }

  setParams(params: IndicatorParams): void {
    this.params.value = params;
    this.recomputeIndicators(false);
  }

  // ---- saved views ----------------------------------------------------------------------

  private times(): number[] {
    return this.source.rows.value.map((row) => row.time);
  }

  currentVeru(): SavedVeru | null {
    const range = this.panes?.range();
    const manual = this.panes?.manualRange() ?? null;
    if (!range || this.drawnKey === null) return null;
    return captureVeru(
      range,
      this.times(),
      intervalSeconds(this.interval.value),
      manual ? { manual: true, minValue: manual.min, maxValue: manual.max } : null,
      this.subPanes.value.map(() => null),
    );
  }

  saveVeru(): void {
    const key = this.drawnKey;
    const view = this.currentVeru();
    if (key && view) savedVerus.set(key, view);
    this.source.saveVeru();
  }

  // A view from the shell (reload record, return point) for the current symbol and interval: applied
  // at once when that key is already drawn, else at its first full draw. It never reaches another
  // key, so a view the shell handed over for one interval cannot move the chart of the next.
  restoreVeru(view: SavedVeru | null): void {
    const key = this.source.key;
    this.pendingVeru = view ? { key, view } : null;
    if (!view || !this.panes || this.drawnKey !== key || this.source.shownKey.value !== key) return;
    this.pendingVeru = null;
    this.applyVeru(view);
  }

  private applyVeru(view: SavedVeru | undefined): void {
    const restored = restoreRange(view, this.times(), intervalSeconds(this.interval.value), this.desktop);
    const manual = restored && view?.priceMain?.manual ? view.priceMain : null;
    this.panes?.setManualRange(manual ? { min: manual.minValue, max: manual.maxValue } : null);
    if (restored) this.moveView(restored);
    else this.defaultView(true);
  }

  defaultView(keepRanges = false): void {
    if (!keepRanges) this.panes?.setManualRange(null);
    const rows = this.source.rows.value;
    if (rows.length === 0 || !this.elements) return;
    this.moveView(defaultRange(rows.length, this.mainWidth(), this.markerLabelWidth(), this.desktop));
  }

  resetScale(): void {
    this.defaultView(false);
  }

  // ---- drawing --------------------------------------------------------------------------

  private mainWidth(): number {
    return this.elements?.main.clientWidth ?? 0;
  }

  private markerLabelWidth(): number {
    return markerLabelWidth(this.source.rows.value, this.source.symbol, this.interval.value, Date.now());
  }

  private applyChange(change: ShownChange): void {
    const panes = this.panes;
    if (!panes) return;
    const rows = this.source.rows.value;
    const key = this.source.shownKey.value;
    if (rows.length === 0) {
      panes.drawCandles([], true);
      panes.clearIndicators();
      this.drawnKey = null;
      this.drawnCount = 0;
      this.overlay.value = null;
      return;
    }
    const last = rows[rows.length - 1] as Candle;
    const before = panes.range();
    const newKey = key !== this.drawnKey;
    if (change.redraw === 'full') panes.setPrecision(pricePrecision(last.close, this.source.symbol));
    if (change.redraw === 'last' && !newKey && rows.length - this.drawnCount <= 1) {
      panes.setRows(rows);
      this.animation.update(last, this.animates());
    } else {
      panes.drawCandles(rows, true);
      this.animation.reset(last);
    }
    this.drawnKey = key;
    // The panes take the new list before the view moves, so that every pane has the same bars.
    this.recomputeIndicators(change.incremental);
    this.drawnCount = rows.length;
    if (newKey && change.redraw === 'full') {
      const pending = this.pendingVeru?.key === key ? this.pendingVeru.view : undefined;
      if (pending) this.pendingVeru = null;
      this.applyVeru(pending ?? (key ? savedVerus.get(key) : undefined));
    } else if (before && change.shift !== 0) {
      this.moveView({ from: before.from + change.shift, to: before.to + change.shift });
    } else if (before && change.redraw === 'full') {
      this.moveView(before);
    }
    this.scheduleOverlay();
  }

  private animates(): boolean {
    if (!this.active || !this.visible) return false;
    try {
      return !window.matchMedia('(prefers-reduced-motion: reduce)').matches;
    } catch {
      return true;
    }
  }

  private recomputeIndicators(incremental: boolean): void {
    const rows = this.source.rows.value;
    const key = this.source.shownKey.value;
    const panes = this.panes;
    if (!panes || !key || rows.length === 0) return;
    this.drawing.draw(panes, {
      rows,
      key,
      params: this.params.value,
      main: this.mainOverlay.value,
      sub: this.subPanes.value,
      incremental,
      drawnCount: this.drawnCount,
    });
  }

  private resize(): void {
    const elements = this.elements;
    const panes = this.panes;
    if (!elements || !panes) return;
    const width = elements.area.clientWidth;
    const height = elements.area.clientHeight;
    const count = this.subPanes.value.length;
    const paneHeight = this.desktop
      ? indicatorPaneHeight(height, count)
      : Math.max(48, Math.floor((height * 0.3) / Math.max(1, count)));
    const mainHeight = Math.max(120, height - paneHeight * count);
    elements.main.style.height = `${mainHeight}px`;
    panes.resize(width, mainHeight, paneHeight);
    this.scheduleOverlay();
  }

  // ---- overlay --------------------------------------------------------------------------

  scheduleOverlay(): void {
    if (this.frame || !this.active || !this.visible) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.renderOverlay();
    });
  }

  private renderOverlay(): void {
    const panes = this.panes;
    const elements = this.elements;
    const rows = this.source.rows.value;
    if (!panes || !elements || rows.length === 0) {
      batch(() => {
        if (this.overlay.value !== null) this.overlay.value = null;
        if (this.drawingContext.value !== null) this.drawingContext.value = null;
      });
      return;
    }
    const state = layoutOverlay({
      panes,
      main: elements.main,
      rows,
      symbol: this.source.symbol,
      interval: this.interval.value,
      subPanes: this.subPanes.value,
      cursor: this.cursor,
      moving: this.animation.current(),
      now: Date.now(),
    });
    batch(() => {
      this.overlay.value = state;
      if (this.desktop) this.handDrawingContext(panes, rows, state.width, elements.main.clientHeight);
    });
  }

  private handDrawingContext(
    panes: ChartPanes,
    rows: readonly Candle[],
    width: number,
    height: number,
  ): void {
    const next: DrawingContext = {
      chart: panes.main,
      candleSeries: panes.candles,
      bars: rows,
      intervalSeconds: intervalSeconds(this.interval.value),
      width,
      height,
    };
    if (!sameDrawingContext(this.drawingContext.value, next)) this.drawingContext.value = next;
    this.overlayRevision.value += 1;
  }

  // ---- end ------------------------------------------------------------------------------

  destroy(): void {
    this.saveVeru();
    if (this.detach) this.pause();
    this.poller.cancel();
    for (const stop of this.stops) stop();
    this.stops.length = 0;
    this.source.close();
    this.drawing.dispose();
    this.panes?.remove();
    this.panes = null;
    this.elements = null;
  }
}
