import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Candle } from '../candles/candle';

// A small stand-in for the chart toolkit: each chart keeps its logical range and reports changes to
// its subscribers at once; series keep their data.
interface FakeSeries {
  data: { time: number; value?: number }[];
  options: Record<string, unknown>;
  crosshair?: unknown;
}
interface FakeChart {
  element: HTMLElement;
  range: { from: number; to: number } | null;
  rangeHandlers: ((range: { from: number; to: number } | null) => void)[];
  moveHandlers: ((param: unknown) => void)[];
  series: FakeSeries[];
  crosshair: { price: number; time: number } | null;
  removed: boolean;
}
const charts: FakeChart[] = [];

vi.mock('lightweight-charts', () => {
  const makeSeries = (chart: FakeChart, options: Record<string, unknown> = {}) => {
    const series: FakeSeries = { data: [], options: { ...options } };
    chart.series.push(series);
    return {
      setData: (data: FakeSeries['data']) => (series.data = data),
      update: (point: { time: number }) => {
        const last = series.data[series.data.length - 1];
        if (last && last.time === point.time) series.data[series.data.length - 1] = point;
        else series.data.push(point);
      },
      applyOptions: (next: Record<string, unknown>) => Object.assign(series.options, next),
      dataByIndex: (index: number) => series.data[index] ?? null,
      coordinateToPrice: (y: number) => 100 - y,
      priceToCoordinate: (price: number) => 100 - price,
      fake: series,
    };
  };
  return {
    CandlestickSeries: 'Candlestick',
    LineSeries: 'Line',
    HistogramSeries: 'Histogram',
    ColorType: { Solid: 'solid' },
    CrosshairMode: { Normal: 0 },
    LineStyle: { Dashed: 2 },
    TrackingModeExitMode: { OnTouchEnd: 0 },
    TickMarkType: { Year: 0, Month: 1, DayOfMonth: 2, Time: 3, TimeWithSeconds: 4 },
    createChart: (element: HTMLElement) => {
      const chart: FakeChart = {
        element,
        range: null,
        rangeHandlers: [],
        moveHandlers: [],
        series: [],
        crosshair: null,
        removed: false,
      };
      charts.push(chart);
      return {
        addSeries: (_kind: string, options?: Record<string, unknown>) => makeSeries(chart, options),
        timeScale: () => ({
          getVisibleLogicalRange: () => chart.range,
          setVisibleLogicalRange: (range: { from: number; to: number }) => {
            chart.range = { ...range };
            for (const handler of chart.rangeHandlers) handler(chart.range);
          },
          subscribeVisibleLogicalRangeChange: (handler: FakeChart['rangeHandlers'][number]) =>
            chart.rangeHandlers.push(handler),
          timeToCoordinate: () => null,
        }),
        subscribeCrosshairMove: (handler: (param: unknown) => void) => chart.moveHandlers.push(handler),
        setCrosshairPosition: (price: number, time: number) => (chart.crosshair = { price, time }),
        clearCrosshairPosition: () => (chart.crosshair = null),
        applyOptions: () => {},
        resize: () => {},
        remove: () => (chart.removed = true),
      };
    },
  };
});

const { ChartPanes } = await import('./chartPanes');
const { toChartTime } = await import('./timeBase');

const timeOf = (index: number) => toChartTime((rows[index] as Candle).time);
const colours = { text: '#000', grid: '#eee', background: '#fff', up: '#0f0', down: '#f00' };
const rows: Candle[] = Array.from({ length: 50 }, (_, i) => ({
  time: 1_700_000_000 + i * 60,
  open: 10,
  high: 12,
  low: 9,
  close: 11 + (i % 3),
  volume: 100 + i,
}));

function setup() {
  charts.length = 0;
  const main = document.createElement('div');
  const host = document.createElement('div');
  const events = { onRange: vi.fn(), onCrosshair: vi.fn() };
  const panes = new ChartPanes(main, host, colours, 'en-US', events);
  panes.setPanes(['VOL', 'MACD'], (name) => {
    const element = document.createElement('div');
    element.dataset.pane = name;
    return element;
  });
  panes.drawCandles(rows, true);
  panes.drawIndicators('MA', {}, null);
  const [mainChart, vol, macd] = charts as [FakeChart, FakeChart, FakeChart];
  return { panes, events, main, host, mainChart, vol, macd };
}

describe('chart panes', () => {
  beforeEach(() => {
    charts.length = 0;
  });

  it('keeps every pane on the main pane’s range', () => {
    const { panes, vol, macd, events } = setup();
    panes.setRange({ from: 10, to: 40 });
    expect(vol.range).toEqual({ from: 10, to: 40 });
    expect(macd.range).toEqual({ from: 10, to: 40 });
    expect(events.onRange).toHaveBeenLastCalledWith({ from: 10, to: 40 });
  });

  it('lets an indicator pane lead only while the pointer is on it', () => {
    const { mainChart, vol, macd } = setup();
    mainChart.range = { from: 0, to: 49 };
    // The pane's own range changes when its data is replaced: the main pane stays.
    vol.range = { from: 5, to: 20 };
    for (const handler of vol.rangeHandlers) handler(vol.range);
    expect(mainChart.range).toEqual({ from: 0, to: 49 });
    vol.element.dispatchEvent(new Event('pointerenter'));
    for (const handler of vol.rangeHandlers) handler(vol.range);
    expect(mainChart.range).toEqual({ from: 5, to: 20 });
    expect(macd.range).toEqual({ from: 5, to: 20 });
  });

  it('mirrors the crosshair of the hovered pane onto the close and the panes’ first series', () => {
    const { events, mainChart, vol, macd } = setup();
    vol.element.dispatchEvent(new Event('pointerenter'));
    for (const handler of vol.moveHandlers) handler({ logical: 7.2, point: { x: 1, y: 40 } });
    expect(mainChart.crosshair).toEqual({
      price: (rows[7] as Candle).close,
      time: timeOf(7),
    });
    // MACD has no value at bar 7 yet (warm-up): its crosshair is cleared.
    expect(macd.crosshair).toBeNull();
    expect(events.onCrosshair).toHaveBeenLastCalledWith(7, 1, 60);
    // Moves of a pane the pointer is not on are ignored.
    for (const handler of macd.moveHandlers) handler({ logical: 3, point: { x: 1, y: 1 } });
    expect(events.onCrosshair).toHaveBeenCalledTimes(1);
    vol.element.dispatchEvent(new Event('pointerleave'));
    expect(mainChart.crosshair).toBeNull();
    expect(events.onCrosshair).toHaveBeenLastCalledWith(null, 1, null);
  });

  it('sizes the MACD price steps by its values, not by its warm-up', () => {
    const { panes, macd } = setup();
    const line = Float64Array.from({ length: 50 }, (_, i) => (i < 45 ? NaN : 2e-7));
    panes.drawIndicators('MA', { m: { dif: line, dea: line, hist: line } }, null);
    expect(macd.series[0]?.options.priceFormat).toMatchObject({ minMove: 10 ** -11 });
  });

  it('removes a closed pane and keeps the others in the order of the choice', () => {
    const { panes, host, vol, macd } = setup();
    panes.setRange({ from: 20, to: 45 });
    panes.setPanes(['MACD', 'RSI'], (name) => {
      const element = document.createElement('div');
      element.dataset.pane = name;
      return element;
    });
    expect(vol.removed).toBe(true);
    expect(macd.removed).toBe(false);
    expect([...host.children].map((child) => (child as HTMLElement).dataset.pane)).toEqual(['MACD', 'RSI']);
    expect(charts.at(-1)?.range).toEqual({ from: 20, to: 45 });
  });

  it('colours volume bars by the candle and spaces indicator warm-up with empty points', () => {
    const { vol, mainChart, panes } = setup();
    const volume = vol.series[0] as FakeSeries;
    expect(volume.data).toHaveLength(rows.length);
    expect((volume.data[0] as { color?: string }).color).toBe('#2EBD85');
    panes.drawIndicators(
      'MA',
      { ma: [Float64Array.from({ length: 50 }, (_, i) => (i < 4 ? NaN : i))] },
      null,
    );
    const ma1 = mainChart.series[1] as FakeSeries;
    expect(ma1.options.visible).toBe(true);
    expect(ma1.data.slice(3, 5)).toEqual([{ time: timeOf(3) }, { time: timeOf(4), value: 4 }]);
  });
});
