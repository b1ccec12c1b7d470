// The overlay the chart screen draws over the toolkit's canvases: its own price axis labels per
// pane, the cursor's labels, the current-price marker with the bar countdown and the high and low
// tags of the visible bars. Laid out here from the panes' coordinates; the component only places it.
import type { Candle } from '../../core/candles/candle';
import type { SubPane } from '../indicators/indicatorChoice';
import { pricePrecision } from '../symbols/symbolRules';
import type { ChartPanes } from './chartPanes';
import { countdownText } from './countdown';
import { paneAxisKind } from './indicatorSeries';
import { formatFixed } from './numberText';
import {
  axisText,
  axisTicks,
  MAIN_TICK_SPACING,
  markerRight,
  markerShown,
  PANE_TICK_SPACING,
  visibleTicks,
} from './priceAxis';
import { visibleExtremes } from './readout';
import { toChartTime } from './timeBase';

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

// Where the crosshair is: the bar index, the pane (0 the main one) and the price under it.
export interface ChartCursor {
  index: number;
  pane: number;
  price: number | null;
}

export interface OverlayInput {
  panes: ChartPanes;
  main: HTMLElement;
  rows: readonly Candle[];
  symbol: string;
  interval: string;
  subPanes: readonly SubPane[];
  cursor: ChartCursor | null;
  // The animated last bar, while it moves.
  moving: Candle | null;
  now: number;
}

// The marker's fonts; its style sheet uses the same, so a measured width is the drawn width.
const MARKER_PRICE_FONT = 'bold 10px sans-serif';
const MARKER_COUNTDOWN_FONT = '10px sans-serif';
const MARKER_PADDING = 10;

let measure: CanvasRenderingContext2D | null | undefined;
const widths = new Map<string, number>();

function textWidth(value: string, font: string): number {
  if (measure === undefined) {
    try {
      measure = document.createElement('canvas').getContext('2d');
    } catch {
      measure = null;
    }
  }
  if (!measure) return value.length * 7;
  measure.font = font;
  return measure.measureText(value).width;
}

// Width of the marker (its texts plus padding), measured once per distinct pair.
export function labelWidth(price: string, countdown: string): number {
  const key = `${price}|${countdown}`;
  let width = widths.get(key);
  if (width === undefined) {
    width =
      Math.ceil(Math.max(textWidth(price, MARKER_PRICE_FONT), textWidth(countdown, MARKER_COUNTDOWN_FONT))) +
      MARKER_PADDING;
    if (widths.size > 500) widths.clear();
    widths.set(key, width);
  }
  return width;
}

// The marker's width for the newest bar of a list, as the default view leaves room for it.
export function markerLabelWidth(
  rows: readonly Candle[],
  symbol: string,
  interval: string,
  now: number,
): number {
  const last = rows[rows.length - 1];
  const precision = pricePrecision(last?.close, symbol);
  return labelWidth(formatFixed(last?.close, precision), countdownText(now, interval));
}

function cursorLabel(
  input: OverlayInput,
  pane: number,
  cursor: ChartCursor,
  height: number,
  precision: number,
): AxisLabel | null {
  const { panes } = input;
  const name = pane === 0 ? null : input.subPanes[pane - 1];
  const series = pane === 0 ? panes.candles : panes.paneElements()[pane - 1]?.series;
  if (!series) return null;
  let value: number | null = null;
  if (cursor.pane === pane) value = cursor.price;
  else if (pane === 0) value = input.rows[cursor.index]?.close ?? null;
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

function marker(
  input: OverlayInput,
  width: number,
  height: number,
  precision: number,
): OverlayState['marker'] {
  const { panes, rows, moving } = input;
  const last = rows[rows.length - 1] as Candle;
  const close = moving && moving.time === last.time ? moving.close : last.close;
  const markerY = panes.candles.priceToCoordinate(close);
  const priceText = formatFixed(close, precision);
  const countdown = countdownText(input.now, input.interval);
  const labelW = labelWidth(priceText, countdown);
  const barX = panes.main.timeScale().timeToCoordinate(toChartTime(last.time));
  return markerShown(markerY, height)
    ? { y: markerY as number, right: width - markerRight(barX, width, labelW), price: priceText, countdown }
    : null;
}

function paneOverlays(input: OverlayInput, precision: number): PaneOverlay[] {
  const { cursor } = input;
  let top = input.main.clientHeight;
  return input.panes.paneElements().map(({ name, element, series }, i) => {
    const h = element.clientHeight;
    const overlay: PaneOverlay = { top, height: h, ticks: [], cursor: null };
    top += h;
    if (!series) return overlay;
    const a = series.coordinateToPrice(0);
    const b = series.coordinateToPrice(h);
    const kind = paneAxisKind(name);
    overlay.cursor = cursor ? cursorLabel(input, i + 1, cursor, h, precision) : null;
    if (a === null || b === null) return overlay;
    const { step, ticks } = axisTicks(a, b, h, PANE_TICK_SPACING);
    overlay.ticks = visibleTicks(ticks, overlay.cursor?.y ?? null, null).map((tick) => ({
      y: tick.y,
      text: axisText(kind, tick.value, step, precision),
    }));
    return overlay;
  });
}

// The overlay for a non-empty list.
export function layoutOverlay(input: OverlayInput): OverlayState {
  const { panes, rows, cursor } = input;
  const width = input.main.clientWidth;
  // The price area ends where the time axis starts.
  const height = Math.max(0, input.main.clientHeight - panes.main.timeScale().height());
  const last = rows[rows.length - 1] as Candle;
  const precision = pricePrecision(last.close, input.symbol);
  const shownMarker = marker(input, width, height, precision);

  const prices = panes.visiblePrices(height);
  const mainCursor = cursor ? cursorLabel(input, 0, cursor, height, precision) : null;
  const mainTicks = prices ? axisTicks(prices.max, prices.min, height, MAIN_TICK_SPACING).ticks : [];
  const main: PaneOverlay = {
    top: 0,
    height,
    ticks: visibleTicks(mainTicks, mainCursor?.y ?? null, shownMarker?.y ?? null).map((tick) => ({
      y: tick.y,
      text: axisText('main', tick.value, undefined, precision),
    })),
    cursor: mainCursor,
  };

  const range = panes.range();
  const extremes = range ? visibleExtremes(rows, range.from, range.to) : null;
  const tag = (index: number, price: number) => {
    const x = panes.main.timeScale().timeToCoordinate(toChartTime((rows[index] as Candle).time));
    const y = panes.candles.priceToCoordinate(price);
    if (x === null || y === null || x < 0 || x > width) return null;
    return { x, y, text: formatFixed(price, precision), flip: x - TAG_WIDTH < 2 };
  };
  return {
    width,
    main,
    panes: paneOverlays(input, precision),
    marker: shownMarker,
    high: extremes ? tag(extremes.high, (rows[extremes.high] as Candle).high) : null,
    low: extremes ? tag(extremes.low, (rows[extremes.low] as Candle).low) : null,
  };
}
