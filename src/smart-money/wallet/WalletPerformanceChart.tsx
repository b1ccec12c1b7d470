// The wallet's realised P&L over its window: cumulative as an area, or per Beijing day as bars
// (down-coloured below 0), with a read-out of the hovered day or the window's total.
import type { JSX } from 'preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import {
  AreaSeries,
  ColorType,
  CrosshairMode,
  HistogramSeries,
  LineStyle,
  createChart,
  type AutoscaleInfo,
  type IChartApi,
  type ISeriesApi,
  type Time,
  type UTCTimestamp,
} from 'lightweight-charts';
import { currentLanguage, translate } from '../../core/language/language';
import {
  chartDateLabel,
  curvePoints,
  dailyPoints,
  formatSignedUsd,
  formatUsdShort,
  type ChartMode,
  type PerformanceSeries,
} from './chartPoints';
import { readPerformanceColours, watchTheme, type PerformanceColours } from './chartColours';

const CHART_HEIGHT = 235;
const BEIJING_SHIFT_S = 8 * 3_600;
const LOCALES: Record<string, string> = { 'zh-Hans': 'zh-CN', 'zh-Hant': 'zh-TW', en: 'en-US' };
const AREA_TOP = 'rgba(180,155,80,.13)';
const AREA_BOTTOM = 'rgba(180,155,80,.01)';

interface Props {
  rows: unknown;
  windowStart: unknown;
  windowEnd: unknown;
  performanceSeries: PerformanceSeries | null | undefined;
}

interface Point {
  time: Time;
  value: number;
}

interface Hover {
  label: string;
  value: number;
}

// The scale always shows the zero line.
const withZero = (original: () => AutoscaleInfo | null): AutoscaleInfo | null => {
  const info = original();
  if (!info?.priceRange) return info;
  return {
    ...info,
    priceRange: {
      minValue: Math.min(info.priceRange.minValue, 0),
      maxValue: Math.max(info.priceRange.maxValue, 0),
    },
  };
};

function chartOptions(colours: PerformanceColours) {
  return {
    layout: {
      background: { type: ColorType.Solid, color: colours.panel },
      textColor: colours.dim,
      fontSize: 12,
      attributionLogo: false,
    },
    grid: { vertLines: { visible: false }, horzLines: { color: colours.line } },
  } as const;
}

function drawSeries(chart: IChartApi, mode: ChartMode, points: Point[], colours: PerformanceColours) {
  const common = { lastValueVisible: false, priceLineVisible: false, autoscaleInfoProvider: withZero };
  let series: ISeriesApi<'Area'> | ISeriesApi<'Histogram'>;
  if (mode === 'daily') {
    series = chart.addSeries(HistogramSeries, { ...common, color: colours.up });
    series.setData(points.map((point) => ({ ...point, color: point.value < 0 ? colours.down : colours.up })));
  } else {
    series = chart.addSeries(AreaSeries, {
      ...common,
      lineColor: colours.gold,
      lineWidth: 2,
      topColor: AREA_TOP,
      bottomColor: AREA_BOTTOM,
    });
    series.setData(points);
  }
  series.createPriceLine({
    price: 0,
    color: colours.dim,
    lineWidth: 1,
    lineStyle: LineStyle.Dashed,
    axisLabelVisible: false,
    title: '',
  });
  chart.timeScale().fitContent();
  return series;
}

export function WalletPerformanceChart({
  rows,
  windowStart,
  windowEnd,
  performanceSeries,
}: Props): JSX.Element {
  const hasDaily = dailyPoints(performanceSeries, 'cumulative').length > 0;
  const [chosenMode, setMode] = useState<ChartMode>('cumulative');
  const mode: ChartMode = hasDaily ? chosenMode : 'cumulative';
  const points = useMemo<Point[]>(() => {
    if (hasDaily) return dailyPoints(performanceSeries, mode);
    return curvePoints(rows, windowStart, windowEnd).map((point) => ({
      time: (point.time + BEIJING_SHIFT_S) as UTCTimestamp,
      value: point.value,
    }));
  }, [rows, windowStart, windowEnd, performanceSeries, mode, hasDaily]);
  const [hover, setHover] = useState<Hover | null>(null);
  const holder = useRef<HTMLDivElement>(null);
  const locale = LOCALES[currentLanguage.value] ?? 'zh-CN';

  useEffect(() => {
    const element = holder.current;
    if (!element || points.length === 0) return;
    let colours = readPerformanceColours();
    const chart = createChart(element, {
      autoSize: true,
      height: CHART_HEIGHT,
      localization: { locale, priceFormatter: formatUsdShort, timeFormatter: chartDateLabel },
      ...chartOptions(colours),
      rightPriceScale: { borderVisible: false, minimumWidth: 57, scaleMargins: { top: 0.12, bottom: 0.1 } },
      timeScale: {
        borderVisible: false,
        timeVisible: false,
        rightOffset: 0,
        fixLeftEdge: true,
        fixRightEdge: true,
        tickMarkFormatter: chartDateLabel,
      },
      crosshair: {
        mode: CrosshairMode.Normal,
        vertLine: { style: LineStyle.Dashed, labelVisible: false },
        horzLine: { visible: false, labelVisible: false },
      },
      handleScroll: false,
      handleScale: false,
    });
    let series = drawSeries(chart, mode, points, colours);
    chart.subscribeCrosshairMove((param) => {
      const data = param.time === undefined ? undefined : param.seriesData.get(series);
      const value = data && 'value' in data ? data.value : undefined;
      setHover(typeof value === 'number' ? { label: chartDateLabel(param.time), value } : null);
    });
    const stopWatching = watchTheme(() => {
      colours = readPerformanceColours();
      chart.applyOptions(chartOptions(colours));
      chart.removeSeries(series);
      series = drawSeries(chart, mode, points, colours);
    });
    return () => {
      stopWatching();
      chart.remove();
      setHover(null);
    };
  }, [points, mode, locale]);

  if (points.length === 0) return <p class="wo-empty">{translate('暂无完整交易记录')}</p>;
  const summaryPnl = performanceSeries?.summary?.pnl;
  const lastValue = points[points.length - 1]?.value ?? 0;
  const total = hasDaily && typeof summaryPnl === 'number' ? summaryPnl : lastValue;
  const shown = hover ?? { label: translate('窗口合计'), value: total };
  const chartLabel = mode === 'daily' ? '每日已实现盈亏柱状图' : '累计已实现盈亏曲线';
  return (
    <div class="wo-chart" data-mode={mode}>
      <div class="wo-chart-head">
        <strong>{translate(mode === 'daily' ? '每日盈亏' : '累计已实现盈亏')}</strong>
        {hasDaily && (
          <span class="wo-segments" role="group">
            <button type="button" aria-pressed={mode === 'cumulative'} onClick={() => setMode('cumulative')}>
              {translate('累计')}
            </button>
            <button type="button" aria-pressed={mode === 'daily'} onClick={() => setMode('daily')}>
              {translate('每日')}
            </button>
          </span>
        )}
        <span class="wo-readout">
          <span class="wo-muted">{shown.label}</span>{' '}
          <b class={shown.value > 0 ? 'is-positive' : shown.value < 0 ? 'is-negative' : ''}>
            {formatSignedUsd(shown.value)}
          </b>
        </span>
      </div>
      <div class="wo-chart-canvas" ref={holder} role="img" aria-label={translate(chartLabel)} />
      <p class="wo-muted">
        {`${translate(hasDaily ? '北京时间分日' : '已采集回合')} · ${translate('已扣成交费，未计资金费')}`}
      </p>
    </div>
  );
}
