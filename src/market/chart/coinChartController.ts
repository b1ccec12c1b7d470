// One coin chart's working parts: the candle source, the toolkit panes, the indicators, the quote,
// the saved views and the overlay state the screen draws (own price axis, marker, tags, labels).
// The screen component owns the elements and forwards its life cycle here.
import { batch, effect, signal, untracked } from '@preact/signals';
import { request } from '../../core/api/serviceClient';
import { currentLanguage } from '../../core/language/language';
import { chartColours } from '../../core/shell/theme';
import { liveQuotes, startTicks, subscribeSymbols, unsubscribeSymbols } from '../../core/ticks/ticksStream';
import type { Candle } from '../candles/candle';
import type {
  ChartCandleSource,
  ChartViewPort,
  LogicalRange,
  ShownChange,
} from '../candles/chartCandleSource';
import { attachChartCandleSource, createChartCandleSource } from '../candles/chartSourceWiring';
import { intervalSeconds, isInterval } from '../candles/intervals';
import { IndicatorComputation, indicatorContextKey } from '../indicators/indicatorComputation';
import type { IndicatorCache } from '../indicators/indicatorCache';
import { DEFAULT_MAIN, DEFAULT_SUB, type MainOverlay, type SubPane } from '../indicators/indicatorChoice';
import { loadIndicatorParams, type IndicatorParams } from '../indicators/indicatorParams';
import { IndicatorWorkerClient } from '../indicators/indicatorWorkerClient';
import { pricePrecision } from '../symbols/symbolRules';
import { ChartPanes, type PriceRange } from './chartPanes';
import { attachAxisTouch } from './axisTouch';
import { countdownText } from './countdown';
import { sameDrawingContext, type DrawingContext } from './drawingSeam';
import { paneAxisKind } from './indicatorSeries';
import { indicatorPaneHeight } from './paneLayout';
import {
  axisText,
  axisTicks,
  MAIN_TICK_SPACING,
  markerRight,
  markerShown,
  PANE_TICK_SPACING,
  stretchRange,
  visibleTicks,
} from './priceAxis';
import { isLiveFresh, shownQuote, type ChartQuote, type LiveQuoteFields } from './quote';
import { visibleExtremes } from './readout';
import { captureVeru, defaultRange, restoreRange, savedVerus, type SavedVeru } from './savedViews';
import { TickerPoller } from './tickerPoller';
import { LastBarAnimation } from './lastBarAnimation';
import { toChartTime } from './timeBase';
import { formatFixed } from './numberText';

export const DEFAULT_INTERVAL = '15m';
const AXIS_GRIP_PX = 64;
const TAG_WIDTH = 110;

export interface AxisLabel {
  y: number;
  text: string;
}

export interface PaneOverlay {
  top: number;
  height: number;
  ticks: AxisLabel[];
  cursor: AxisLabel | null;
}

export interface OverlayState {
  width: number;
  main: PaneOverlay;
  panes: PaneOverlay[];
  // `right`: distance of the marker's right edge from the pane's right side.
  marker: { y: number; right: number; price: string; countdown: string } | null;
  high: { x: number; y: number; text: string; flip: boolean } | null;
  low: { x: number; y: number; text: string; flip: boolean } | null;
}

export interface ChartElements {
  area: HTMLElement;
  main: HTMLElement;
  panes: HTMLElement;
}

const LOCALES = { 'zh-Hans': 'zh-CN', 'zh-Hant': 'zh-TW', en: 'en-US' } as const;

// The marker's fonts; its style sheet uses the same, so a measured width is the drawn width.
const MARKER_PRICE_FONT = 'bold 10px sans-serif';
const MARKER_COUNTDOWN_FONT = '10px sans-serif';
const MARKER_PADDING = 10;

let measure: CanvasRenderingContext2D | null | undefined;
const widths = new Map<string, number>();
// Width of the marker (its texts plus padding), measured once per distinct pair.
function labelWidth(price: string, countdown: string): number {
  const key = `${price}|${countdown}`;
  let width = widths.get(key);
  if (width === undefined) {
    if (measure === undefined) {
      try {
        measure = document.createElement('canvas').getContext('2d');
      } catch {
        measure = null;
      }
    }
    const text = (value: string, font: string) => {
      if (!measure) return value.length * 7;
      measure.font = font;
      return measure.measureText(value).width;
    };
    width =
      Math.ceil(Math.max(text(price, MARKER_PRICE_FONT), text(countdown, MARKER_COUNTDOWN_FONT))) +
      MARKER_PADDING;
    if (widths.size > 500) widths.clear();
    widths.set(key, width);
  }
  return width;
}

export class CoinChartController implements ChartViewPort {
  readonly interval = signal<string>(DEFAULT_INTERVAL);
  readonly mainOverlay = signal<MainOverlay | null>(DEFAULT_MAIN);
  readonly subPanes = signal<SubPane[]>([...DEFAULT_SUB]);
  readonly params = signal<IndicatorParams>(loadIndicatorParams());
  readonly ticker = signal<ChartQuote | null>(null);
  readonly quote = signal<ChartQuote | null>(null);
  readonly hoverIndex = signal<number | null>(null);
  readonly overlay = signal<OverlayState | null>(null);
  readonly indicators = signal<IndicatorCache>({});
  // The drawing layer's view of the chart (desktop layout, while data is shown) and the count of
  // overlay renders it redraws by.
  readonly drawingContext = signal<DrawingContext | null>(null);
  readonly overlayRevision = signal(0);
  // Raised every second while the chart runs: freshness of the live quote is a matter of time.
  private readonly second = signal(0);
  readonly source: ChartCandleSource;

  private panes: ChartPanes | null = null;
  private readonly worker = new IndicatorWorkerClient();
  private readonly computation = new IndicatorComputation(this.worker);
  private readonly poller: TickerPoller;
  private symbolValue: string;
  private active = false;
  private visible = typeof document === 'undefined' || document.visibilityState !== 'hidden';
  private started = false;
  private programmatic = 0;
  private detach: (() => void) | null = null;
  private clock: ReturnType<typeof setInterval> | null = null;
  private frame = 0;
  private drawnKey: string | null = null;
  private drawnCount = 0;
  private indicatorKey = '';
  // The context whose outputs the series hold in full ('' while they are emptied).
  private indicatorsDrawn = '';
  private cursor: { index: number; pane: number; price: number | null } | null = null;
  private drag: { range: PriceRange; height: number } | null = null;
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
    this.source = createChartCandleSource(this, symbol, this.interval.value);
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

  // ---- the view port the candle source asks --------------------------------------------

  isActive(): boolean {
    return this.active;
  }
  isVisible(): boolean {
    return this.visible;
  }
  logicalRange(): LogicalRange | null {
    return this.panes?.range() ?? null;
  }
  programmaticChange(): boolean {
    return this.programmatic > 0;
  }

  private moveView(range: LogicalRange): void {
    if (!this.panes) return;
    this.programmatic += 1;
    try {
      this.panes.setRange(range);
    } finally {
      this.programmatic -= 1;
    }
  }

  // ---- mounting -------------------------------------------------------------------------

  mount(elements: ChartElements): void {
    this.elements = elements;
    const panes = new ChartPanes(elements.main, elements.panes, chartColours(), this.locale(), {
      onRange: (range) => {
        if (!this.programmaticChange()) this.source.onVisibleRange(range);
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
    const grip = (event: PointerEvent) => this.pressAxis(event);
    const dbl = (event: MouseEvent) => {
      if (this.inGrip(event.clientX)) this.resetScale();
    };
    elements.main.addEventListener('pointerdown', grip, { capture: true });
    elements.main.addEventListener('dblclick', dbl, { capture: true });
    this.stops.push(() => {
      elements.main.removeEventListener('pointerdown', grip, { capture: true });
      elements.main.removeEventListener('dblclick', dbl, { capture: true });
    });
    this.stops.push(
      attachAxisTouch(elements.main, {
        inGrip: (x) => this.inGrip(x),
        begin: () => this.beginStretch(),
        stretch: (dy) => this.stretchBy(dy),
        end: () => this.endStretch(),
        now: () => performance.now(),
      }),
    );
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
    this.active = active;
    this.updateRunning();
  }

  setVisible(visible: boolean): void {
    if (visible === this.visible) return;
    this.visible = visible;
    this.updateRunning();
  }

  // The shell calls this when the tab shows again.
  onVisible(): void {
    this.visible = document.visibilityState !== 'hidden';
    this.updateRunning();
  }

  private updateRunning(): void {
    const run = this.active && this.visible;
    if (run && !this.detach) this.resume();
    else if (!run && this.detach) this.pause();
  }

  private resume(): void {
    startTicks();
    this.worker.warm();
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
    this.computation.forget();
    this.worker.invalidate();
    this.source.onHidden();
    this.cursor = null;
    this.drag = null;
    this.panes?.clearCrosshairs();
  }

  fullLoad(force = false): void {
    if (this.source.inactiveMessage.value !== '' && !force) return;
    void this.source.fullLoad(undefined, force);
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
    this.computation.forget();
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
    this.computation.forget();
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
    const rows = this.source.rows.value;
    const last = rows[rows.length - 1];
    const precision = pricePrecision(last?.close, this.source.symbol);
    return labelWidth(formatFixed(last?.close, precision), countdownText(Date.now(), this.interval.value));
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
    const main = this.mainOverlay.value;
    const sub = this.subPanes.value;
    const contextKey = indicatorContextKey(key, this.params.value, main, sub);
    const sameKey = contextKey === this.indicatorKey;
    if (!incremental || !sameKey) {
      panes.drawIndicators(main, {}, null);
      this.indicatorsDrawn = '';
    }
    const drawnBefore = sameKey ? this.drawnCount : 0;
    this.indicatorKey = contextKey;
    const inWorker = this.computation.usesWorker(rows, sub);
    if (inWorker) this.source.indicatorsBusy.value = true;
    void this.computation
      .compute(rows, {
        key: contextKey,
        params: this.params.value,
        main,
        sub,
        incremental: incremental && sameKey,
      })
      .then((result) => {
        if (!result || result.key !== this.indicatorKey || !this.active || !this.visible) return;
        if (this.source.rows.value !== rows) return;
        // Incremental only on top of a full drawing of the same outputs: an overtaken full result
        // leaves the series empty, and the next incremental one must fill them.
        const drawIncremental =
          this.indicatorsDrawn === contextKey &&
          result.incremental &&
          result.from >= drawnBefore - 1 &&
          rows.length <= drawnBefore + 1;
        panes.drawIndicators(main, result.cache, drawIncremental ? result.from : null);
        this.indicatorsDrawn = contextKey;
        // Where the drawn values came from, for a look from outside (the worker can fail silently).
        if (this.elements)
          this.elements.area.dataset.indicatorsComputed = result.inWorker ? 'worker' : 'screen';
        this.indicators.value = result.cache;
      })
      .catch(() => {})
      .finally(() => {
        if (inWorker) this.source.indicatorsBusy.value = false;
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

  // ---- price-axis drag ------------------------------------------------------------------

  private inGrip(clientX: number): boolean {
    const box = this.elements?.main.getBoundingClientRect();
    return !!box && clientX >= box.right - AXIS_GRIP_PX && clientX <= box.right;
  }

  // A stretch starts from the price range shown at the press.
  private beginStretch(): boolean {
    if (!this.panes || !this.elements) return false;
    const height = this.elements.main.clientHeight;
    const range = this.panes.visiblePrices(height);
    if (!range) return false;
    this.drag = { range, height };
    return true;
  }

  private stretchBy(dy: number): void {
    if (!this.drag || !this.panes) return;
    this.panes.setManualRange(stretchRange(this.drag.range, dy, this.drag.height));
    this.scheduleOverlay();
  }

  private endStretch(): void {
    this.drag = null;
  }

  // Mouse and pen: a press in the axis strip stretches at once. Fingers go through `attachAxisTouch`.
  private pressAxis(event: PointerEvent): void {
    if (event.pointerType === 'touch' || event.button !== 0 || !this.inGrip(event.clientX)) return;
    if (!this.beginStretch()) return;
    event.preventDefault();
    event.stopPropagation();
    const startY = event.clientY;
    const move = (next: PointerEvent) => this.stretchBy(next.clientY - startY);
    const end = () => {
      this.endStretch();
      window.removeEventListener('pointermove', move, true);
      window.removeEventListener('pointerup', end, true);
      window.removeEventListener('pointercancel', end, true);
    };
    window.addEventListener('pointermove', move, true);
    window.addEventListener('pointerup', end, true);
    window.addEventListener('pointercancel', end, true);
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
    const width = elements.main.clientWidth;
    // The price area ends where the time axis starts.
    const height = Math.max(0, elements.main.clientHeight - panes.main.timeScale().height());
    const last = rows[rows.length - 1] as Candle;
    const precision = pricePrecision(last.close, this.source.symbol);
    const cursor = this.cursor;
    const yOf = (price: number) => panes.candles.priceToCoordinate(price);

    const moving = this.animation.current();
    const close = moving && moving.time === last.time ? moving.close : last.close;
    const markerY = yOf(close);
    const priceText = formatFixed(close, precision);
    const countdown = countdownText(Date.now(), this.interval.value);
    const labelW = labelWidth(priceText, countdown);
    const barX = panes.main.timeScale().timeToCoordinate(toChartTime(last.time));
    const marker = markerShown(markerY, height)
      ? { y: markerY as number, right: width - markerRight(barX, width, labelW), price: priceText, countdown }
      : null;

    const prices = panes.visiblePrices(height);
    const mainCursor = cursor ? this.cursorLabel(0, cursor, height, precision) : null;
    const mainTicks = prices ? axisTicks(prices.max, prices.min, height, MAIN_TICK_SPACING).ticks : [];
    const main: PaneOverlay = {
      top: 0,
      height,
      ticks: visibleTicks(mainTicks, mainCursor?.y ?? null, marker?.y ?? null).map((tick) => ({
        y: tick.y,
        text: axisText('main', tick.value, undefined, precision),
      })),
      cursor: mainCursor,
    };

    let top = elements.main.clientHeight;
    const paneOverlays = panes.paneElements().map(({ name, element, series }, i) => {
      const h = element.clientHeight;
      const overlay: PaneOverlay = { top, height: h, ticks: [], cursor: null };
      top += h;
      if (!series) return overlay;
      const a = series.coordinateToPrice(0);
      const b = series.coordinateToPrice(h);
      const kind = paneAxisKind(name);
      overlay.cursor = cursor ? this.cursorLabel(i + 1, cursor, h, precision) : null;
      if (a === null || b === null) return overlay;
      const { step, ticks } = axisTicks(a, b, h, PANE_TICK_SPACING);
      overlay.ticks = visibleTicks(ticks, overlay.cursor?.y ?? null, null).map((tick) => ({
        y: tick.y,
        text: axisText(kind, tick.value, step, precision),
      }));
      return overlay;
    });

    const range = panes.range();
    const extremes = range ? visibleExtremes(rows, range.from, range.to) : null;
    const tag = (index: number, price: number) => {
      const x = panes.main.timeScale().timeToCoordinate(toChartTime((rows[index] as Candle).time));
      const y = yOf(price);
      if (x === null || y === null || x < 0 || x > width) return null;
      return { x, y, text: formatFixed(price, precision), flip: x - TAG_WIDTH < 2 };
    };
    batch(() => {
      this.overlay.value = {
        width,
        main,
        panes: paneOverlays,
        marker,
        high: extremes ? tag(extremes.high, (rows[extremes.high] as Candle).high) : null,
        low: extremes ? tag(extremes.low, (rows[extremes.low] as Candle).low) : null,
      };
      if (this.desktop) this.handDrawingContext(panes, rows, width, elements.main.clientHeight);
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

  private cursorLabel(
    pane: number,
    cursor: { index: number; pane: number; price: number | null },
    height: number,
    precision: number,
  ): AxisLabel | null {
    const panes = this.panes as ChartPanes;
    const name = pane === 0 ? null : this.subPanes.value[pane - 1];
    const series = pane === 0 ? panes.candles : panes.paneElements()[pane - 1]?.series;
    if (!series) return null;
    let value: number | null = null;
    if (cursor.pane === pane) value = cursor.price;
    else if (pane === 0) value = this.source.rows.value[cursor.index]?.close ?? null;
    else {
      const point = series.dataByIndex(cursor.index) as { value?: number } | null;
      value = typeof point?.value === 'number' ? point.value : null;
    }
    if (value === null) return null;
    const y = series.priceToCoordinate(value);
    if (y === null || y < 0 || y > height) return null;
    const kind = name ? paneAxisKind(name) : 'main';
    return { y, text: axisText(kind, value, undefined, precision) };
  }

  // ---- end ------------------------------------------------------------------------------

  destroy(): void {
    this.saveVeru();
    if (this.detach) this.pause();
    this.poller.cancel();
    for (const stop of this.stops) stop();
    this.stops.length = 0;
    this.source.close();
    this.worker.dispose();
    this.panes?.remove();
    this.panes = null;
    this.elements = null;
  }
}
