// Where the user's own drawings meet the chart (desktop layout): once the chart shows data, a
// drawing layer placed in the slot over the main pane receives what it needs to map bar times and
// prices to pixels, and a revision that rises after every overlay render, so that it redraws in
// step with the axis, marker and tags.
import type { ComponentType } from 'preact';
import type { IChartApi, ISeriesApi } from 'lightweight-charts';
import type { Candle } from '../candles/candle';

export interface DrawingContext {
  chart: IChartApi;
  candleSeries: ISeriesApi<'Candlestick'>;
  bars: readonly Candle[];
  intervalSeconds: number;
  // The main pane's size in CSS pixels (the time axis included).
  width: number;
  height: number;
}

export interface DrawingLayerProps {
  context: DrawingContext;
  revision: number;
}

export type DrawingLayer = ComponentType<DrawingLayerProps>;

export function sameDrawingContext(a: DrawingContext | null, b: DrawingContext | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return (
    a.chart === b.chart &&
    a.candleSeries === b.candleSeries &&
    a.bars === b.bars &&
    a.intervalSeconds === b.intervalSeconds &&
    a.width === b.width &&
    a.height === b.height
  );
}
