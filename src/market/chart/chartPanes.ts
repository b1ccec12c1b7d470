// The chart toolkit's side of the coin chart: the main pane with its candles and overlay lines, one
// chart per indicator pane below it, the logical range kept equal across panes and the crosshair
// mirrored from the pane under the pointer. It knows nothing of loading; the screen hands it rows,
// indicator outputs and what changed.
import {
  CandlestickSeries,
  ColorType,
  createChart,
  CrosshairMode,
  HistogramSeries,
  LineSeries,
  LineStyle,
  TrackingModeExitMode,
  type AutoscaleInfo,
  type ChartOptions,
  type DeepPartial,
  type IChartApi,
  type ISeriesApi,
  type LogicalRange as ToolkitRange,
  type MouseEventParams,
  type PriceFormat,
  type SeriesType,
  type Time,
} from 'lightweight-charts';
import type { Candle } from '../candles/candle';
import type { LogicalRange } from './chartView';
import type { IndicatorCache, Series } from '../indicators/indicatorCache';
import type { MainOverlay, SubPane } from '../indicators/indicatorChoice';
import type { ChartColours } from '../../core/shell/theme';
import { DOWN_COLOUR, OVERLAY_SERIES, PANE_SERIES, UP_COLOUR, type SeriesDef } from './indicatorSeries';
import { formatIndicatorValue, indicatorDecimals } from './numberText';
import { crosshairTimeLabel, tickMarkLabel, toChartTime } from './timeBase';

const RANGE_TOLERANCE = 0.001;
const ADAPTIVE_SAMPLE = 100;

export interface PriceRange {
  min: number;
  max: number;
}

type AnySeries = ISeriesApi<SeriesType>;

interface Pane {
  name: SubPane;
  element: HTMLElement;
  chart: IChartApi;
  series: Map<string, AnySeries>;
}

function chartOptions(colours: ChartColours, locale: string, main: boolean): DeepPartial<ChartOptions> {
  return {
    localization: { timeFormatter: crosshairTimeLabel, locale },
    layout: {
      background: { type: ColorType.Solid, color: 'transparent' },
      textColor: colours.text,
      fontSize: 11,
      attributionLogo: false,
    },
    grid: { vertLines: { color: colours.grid }, horzLines: { color: colours.grid } },
    timeScale: {
      tickMarkFormatter: tickMarkLabel,
      borderColor: '#E8EDF3',
      timeVisible: true,
      visible: main,
      rightOffset: 4,
      fixLeftEdge: true,
      // New bars move the view only as the candle source says.
      shiftVisibleRangeOnNewBar: false,
      ...(main ? { minimumHeight: 20 } : {}),
    },
    rightPriceScale: {
      visible: false,
      borderVisible: false,
      autoScale: true,
      scaleMargins: main ? { top: 0.12, bottom: 0.1 } : { top: 0.25, bottom: 0.08 },
    },
    crosshair: {
      mode: CrosshairMode.Normal,
      horzLine: { labelVisible: false },
      vertLine: { labelVisible: true },
    },
    trackingMode: { exitMode: TrackingModeExitMode.OnTouchEnd },
    handleScroll: { vertTouchDrag: false },
    ...(main
      ? {}
      : {
          handleScale: {
            axisPressedMouseMove: { time: true, price: false },
            axisDoubleClickReset: { time: true, price: false },
          },
        }),
  };
}

const QUIET_LINE = {
  lineWidth: 1 as const,
  priceLineVisible: false,
  lastValueVisible: false,
  crosshairMarkerVisible: false,
};

// An indicator line (NaN where it has no value yet) or the candles' volumes.
type PointValues = Series | readonly number[];

function adaptiveFormat(line: PointValues | undefined): PriceFormat {
  let largest = 0;
  if (line)
    for (let i = Math.max(0, line.length - ADAPTIVE_SAMPLE); i < line.length; i += 1) {
      const value = line[i];
      if (value !== undefined && Number.isFinite(value)) largest = Math.max(largest, Math.abs(value));
    }
  return { type: 'custom', formatter: formatIndicatorValue, minMove: 10 ** -indicatorDecimals(largest) };
}

function point(time: number, value: number | null | undefined): { time: Time; value?: number } {
  return value === null || value === undefined || !Number.isFinite(value)
    ? { time: toChartTime(time) }
    : { time: toChartTime(time), value };
}

function barColour(def: SeriesDef, row: Candle, value: number | null | undefined): string {
  if (def.id === 'vol') return row.close >= row.open ? UP_COLOUR : DOWN_COLOUR;
  return (value ?? 0) >= 0 ? UP_COLOUR : DOWN_COLOUR;
}

function seriesPoint(def: SeriesDef, row: Candle, value: number | null | undefined) {
  const base = point(row.time, value);
  return def.histogram && base.value !== undefined ? { ...base, color: barColour(def, row, value) } : base;
}

export interface PanesEvents {
  // The main pane's range changed (by the user or by the chart itself).
  onRange(range: LogicalRange): void;
  // The bar under the pointer (null when it left), with the price at the pointer and its pane.
  onCrosshair(index: number | null, pane: number, price: number | null): void;
}

export class ChartPanes {
  readonly main: IChartApi;
  readonly candles: ISeriesApi<'Candlestick'>;
  private readonly overlays = new Map<string, ISeriesApi<'Line'>>();
  private panes: Pane[] = [];
  private rows: readonly Candle[] = [];
  private precision = 2;
  private manual: PriceRange | null = null;
  private syncing = false;
  private pointerPane: number | null = null;
  private readonly cleanups: (() => void)[] = [];

  constructor(
    private readonly mainElement: HTMLElement,
    private readonly paneHost: HTMLElement,
    private colours: ChartColours,
    private locale: string,
    private readonly events: PanesEvents,
  ) {
    this.main = createChart(mainElement, chartOptions(colours, locale, true));
    this.candles = this.main.addSeries(CandlestickSeries, {
      upColor: UP_COLOUR,
      wickUpColor: UP_COLOUR,
      downColor: DOWN_COLOUR,
      wickDownColor: DOWN_COLOUR,
      borderVisible: false,
      priceLineVisible: true,
      priceLineStyle: LineStyle.Dashed,
      priceLineColor: '#858E9B',
      lastValueVisible: false,
      autoscaleInfoProvider: (base: () => AutoscaleInfo | null) => this.autoscale(base),
    });
    for (const defs of Object.values(OVERLAY_SERIES))
      for (const def of defs)
        this.overlays.set(
          def.id,
          this.main.addSeries(LineSeries, { ...QUIET_LINE, color: def.colour, visible: false }),
        );
    this.watch(this.main, mainElement, 0);
  }

  private autoscale(base: () => AutoscaleInfo | null): AutoscaleInfo | null {
    if (!this.manual) return base();
    return { priceRange: { minValue: this.manual.min, maxValue: this.manual.max } };
  }

  private watch(chart: IChartApi, element: HTMLElement, index: number): void {
    const onRange = (range: ToolkitRange | null) => {
      if (!range || this.syncing) return;
      // An indicator pane leads only while the user works on it: its own range also changes when
      // its data is replaced, and that must not pull the main pane along.
      if (chart !== this.main && this.pointerPane !== this.paneIndexOf(element)) return;
      this.spread({ from: range.from, to: range.to }, chart);
      if (chart === this.main) this.events.onRange({ from: range.from, to: range.to });
    };
    chart.timeScale().subscribeVisibleLogicalRangeChange(onRange);
    const onMove = (param: MouseEventParams) => this.crosshairMoved(chart, param);
    chart.subscribeCrosshairMove(onMove);
    const enter = () => {
      this.pointerPane = this.paneIndexOf(element);
    };
    const leave = () => {
      this.pointerPane = null;
      this.clearCrosshairs();
      this.events.onCrosshair(null, index, null);
    };
    element.addEventListener('pointerenter', enter);
    element.addEventListener('pointerleave', leave);
    this.cleanups.push(() => {
      element.removeEventListener('pointerenter', enter);
      element.removeEventListener('pointerleave', leave);
    });
  }

  private paneIndexOf(element: HTMLElement): number {
    if (element === this.mainElement) return 0;
    return this.panes.findIndex((pane) => pane.element === element) + 1;
  }

  private chartAt(index: number): IChartApi | undefined {
    return index === 0 ? this.main : this.panes[index - 1]?.chart;
  }

  // Keeps every other pane on `range`; the screen's own moves do not echo back.
  private spread(range: LogicalRange, source: IChartApi | null): void {
    this.syncing = true;
    try {
      for (const chart of [this.main, ...this.panes.map((pane) => pane.chart)]) {
        if (chart === source) continue;
        const own = chart.timeScale().getVisibleLogicalRange();
        if (
          own &&
          Math.abs(own.from - range.from) <= RANGE_TOLERANCE &&
          Math.abs(own.to - range.to) <= RANGE_TOLERANCE
        )
          continue;
        chart.timeScale().setVisibleLogicalRange(range);
      }
    } finally {
      this.syncing = false;
    }
  }

  private crosshairMoved(chart: IChartApi, param: MouseEventParams): void {
    const source = this.pointerPane;
    if (source === null || this.chartAt(source) !== chart) return;
    const index = param.logical === undefined ? null : Math.round(param.logical);
    if (index === null || index < 0 || index >= this.rows.length || !param.point) {
      this.events.onCrosshair(null, source, null);
      return;
    }
    const first = source === 0 ? this.candles : this.firstSeries(this.panes[source - 1] as Pane);
    const price = first?.coordinateToPrice(param.point.y) ?? null;
    this.mirrorCrosshair(index, source);
    this.events.onCrosshair(index, source, price);
  }

  private firstSeries(pane: Pane): AnySeries | undefined {
    return pane.series.values().next().value;
  }

  // Puts the crosshair of every pane but the source on the bar's value there (close on the main).
  private mirrorCrosshair(index: number, source: number): void {
    const row = this.rows[index];
    if (!row) return;
    const time = toChartTime(row.time);
    if (source !== 0) this.main.setCrosshairPosition(row.close, time, this.candles);
    this.panes.forEach((pane, i) => {
      if (i + 1 === source) return;
      const series = this.firstSeries(pane);
      const value = series?.dataByIndex(index) as { value?: number } | null | undefined;
      if (series && value && typeof value.value === 'number')
        pane.chart.setCrosshairPosition(value.value, time, series);
      else pane.chart.clearCrosshairPosition();
    });
  }

  clearCrosshairs(): void {
    this.main.clearCrosshairPosition();
    for (const pane of this.panes) pane.chart.clearCrosshairPosition();
  }

  // ---- panes ----------------------------------------------------------------------------

  setPanes(names: readonly SubPane[], makeElement: (name: SubPane) => HTMLElement): void {
    const keep = this.panes.filter((pane) => names.includes(pane.name));
    for (const pane of this.panes)
      if (!keep.includes(pane)) {
        pane.chart.remove();
        pane.element.remove();
      }
    const next: Pane[] = [];
    for (const name of names) {
      const existing = keep.find((pane) => pane.name === name);
      if (existing) {
        next.push(existing);
        continue;
      }
      const element = makeElement(name);
      this.paneHost.appendChild(element);
      const chart = createChart(element, chartOptions(this.colours, this.locale, false));
      const series = new Map<string, AnySeries>();
      for (const def of PANE_SERIES[name]) {
        const options = {
          ...QUIET_LINE,
          color: def.colour,
          priceFormat: def.format === 'volume' ? ({ type: 'volume' } as const) : undefined,
        };
        series.set(
          def.id,
          def.histogram ? chart.addSeries(HistogramSeries, options) : chart.addSeries(LineSeries, options),
        );
      }
      next.push({ name, element, chart, series });
    }
    // Order the elements as the choice orders the panes.
    for (const pane of next) this.paneHost.appendChild(pane.element);
    this.panes = next;
    next.forEach((pane, i) => {
      if (!keep.includes(pane)) this.watch(pane.chart, pane.element, i + 1);
    });
    const range = this.main.timeScale().getVisibleLogicalRange();
    if (range) this.spread({ from: range.from, to: range.to }, this.main);
  }

  paneNames(): SubPane[] {
    return this.panes.map((pane) => pane.name);
  }

  paneElements(): { name: SubPane; element: HTMLElement; series: AnySeries | undefined }[] {
    return this.panes.map((pane) => ({
      name: pane.name,
      element: pane.element,
      series: this.firstSeries(pane),
    }));
  }

  // ---- data -----------------------------------------------------------------------------

  setPrecision(precision: number): void {
    if (precision === this.precision) return;
    this.precision = precision;
    const priceFormat = { type: 'price' as const, precision, minMove: 10 ** -precision };
    this.candles.applyOptions({ priceFormat });
    for (const series of this.overlays.values()) series.applyOptions({ priceFormat });
  }

  drawCandles(rows: readonly Candle[], full: boolean): void {
    const previous = this.rows;
    this.rows = rows;
    const last = rows[rows.length - 1];
    if (!full && last && previous.length > 0 && rows.length - previous.length <= 1) {
      this.candles.update({ ...last, time: toChartTime(last.time) });
      return;
    }
    this.candles.setData(rows.map((row) => ({ ...row, time: toChartTime(row.time) })));
  }

  // Takes a new list whose only change is the newest bar, drawn separately through `showLast`.
  setRows(rows: readonly Candle[]): void {
    this.rows = rows;
  }

  // Shows the newest bar as given (the animated bar), leaving the list as it is.
  showLast(bar: Candle): void {
    this.candles.update({ ...bar, time: toChartTime(bar.time) });
  }

  drawIndicators(main: MainOverlay | null, cache: IndicatorCache, from: number | null): void {
    const rows = this.rows;
    for (const [overlay, defs] of Object.entries(OVERLAY_SERIES) as [MainOverlay, readonly SeriesDef[]][]) {
      for (const def of defs) {
        const series = this.overlays.get(def.id) as ISeriesApi<'Line'>;
        const shown = overlay === main;
        if (!shown) {
          if (from === null) {
            series.setData([]);
            series.applyOptions({ visible: false });
          }
          continue;
        }
        series.applyOptions({ visible: true });
        this.fill(series, def, def.pick(cache), rows, from);
      }
    }
    for (const pane of this.panes)
      for (const def of PANE_SERIES[pane.name]) {
        const series = pane.series.get(def.id) as AnySeries;
        const line = def.id === 'vol' ? rows.map((row) => row.volume) : def.pick(cache);
        if (def.format === 'adaptive') series.applyOptions({ priceFormat: adaptiveFormat(line) });
        this.fill(series, def, line, rows, from);
      }
    // New data resets a pane's own view; it follows the main pane again.
    const range = from === null ? this.main.timeScale().getVisibleLogicalRange() : null;
    if (range) this.spread({ from: range.from, to: range.to }, this.main);
  }

  private fill(
    series: AnySeries,
    def: SeriesDef,
    line: PointValues | undefined,
    rows: readonly Candle[],
    from: number | null,
  ): void {
    if (from === null || from <= 0) {
      series.setData(rows.map((row, i) => seriesPoint(def, row, line?.[i])));
      return;
    }
    for (let i = Math.max(0, from); i < rows.length; i += 1)
      series.update(seriesPoint(def, rows[i] as Candle, line?.[i]));
  }

  clearIndicators(): void {
    for (const series of this.overlays.values()) series.setData([]);
    for (const pane of this.panes) for (const series of pane.series.values()) series.setData([]);
  }

  // ---- view -----------------------------------------------------------------------------

  range(): LogicalRange | null {
    const range = this.main.timeScale().getVisibleLogicalRange();
    return range ? { from: range.from, to: range.to } : null;
  }

  setRange(range: LogicalRange): void {
    this.main.timeScale().setVisibleLogicalRange(range);
    this.spread(range, this.main);
  }

  manualRange(): PriceRange | null {
    return this.manual;
  }

  setManualRange(range: PriceRange | null): void {
    this.manual = range;
    // A new provider makes the toolkit ask again.
    this.candles.applyOptions({
      autoscaleInfoProvider: (base: () => AutoscaleInfo | null) => this.autoscale(base),
    });
  }

  // The prices at the main pane's top and bottom pixel.
  visiblePrices(height: number): PriceRange | null {
    const top = this.candles.coordinateToPrice(0);
    const bottom = this.candles.coordinateToPrice(height);
    if (top === null || bottom === null) return null;
    return { min: Math.min(top, bottom), max: Math.max(top, bottom) };
  }

  resize(mainWidth: number, mainHeight: number, paneHeight: number): void {
    this.main.resize(mainWidth, mainHeight);
    for (const pane of this.panes) {
      pane.element.style.height = `${paneHeight}px`;
      pane.chart.resize(mainWidth, paneHeight);
    }
  }

  setTheme(colours: ChartColours): void {
    this.colours = colours;
    const options = {
      layout: { textColor: colours.text },
      grid: { vertLines: { color: colours.grid }, horzLines: { color: colours.grid } },
    };
    this.main.applyOptions(options);
    for (const pane of this.panes) pane.chart.applyOptions(options);
  }

  setLocale(locale: string): void {
    this.locale = locale;
    for (const chart of [this.main, ...this.panes.map((pane) => pane.chart)])
      chart.applyOptions({ localization: { locale, timeFormatter: crosshairTimeLabel } });
  }

  remove(): void {
    for (const cleanup of this.cleanups) cleanup();
    for (const pane of this.panes) {
      pane.chart.remove();
      pane.element.remove();
    }
    this.panes = [];
    this.main.remove();
  }
}
