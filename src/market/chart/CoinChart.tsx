// The coin chart: interval bar, candles with the chosen overlay, up to three indicator panes, the
// own price axis with the current-price marker, the read-out and the status texts. The controller
// does the work; this component lays it out and binds its signals.
import type { JSX } from 'preact';
import { useComputed } from '@preact/signals';
import { useEffect, useRef, useState } from 'preact/hooks';
import { translate } from '../../core/language/language';
import type { Candle } from '../candles/candle';
import type { MainOverlay, SubPane } from '../indicators/indicatorChoice';
import type { Interval } from '../../core/candles/intervals';
import { pricePrecision } from '../symbols/symbolRules';
import type { CoinChartController } from './coinChartController';
import type { AxisLabel, OverlayState, PaneOverlay } from './overlayLayout';
import { IndicatorSheet } from './IndicatorSheet';
import { NarrowIndicators } from './IndicatorToggles';
import { IntervalBar } from './IntervalBar';
import type { DrawingLayer } from './drawingSeam';
import { barReadout, type Readout } from './readout';
import './coinChart.css';

interface Props {
  controller: CoinChartController;
  active: boolean;
  // Extra controls placed at the end of the toolbar (the screen's own buttons).
  tools?: JSX.Element | null;
  // The user's drawings over the main pane (desktop layout).
  drawingLayer?: DrawingLayer;
  onInterval?(interval: Interval): void;
}

export function CoinChart({ controller, active, tools, drawingLayer, onInterval }: Props): JSX.Element {
  const area = useRef<HTMLDivElement>(null);
  const main = useRef<HTMLDivElement>(null);
  const panes = useRef<HTMLDivElement>(null);
  const [sheet, setSheet] = useState(false);
  const source = controller.source;
  // Bound to the attributes themselves: a new bar changes them without rendering this component.
  const shownKey = useComputed(() => source.shownKey.value ?? '');
  const bars = useComputed(() => source.rows.value.length);

  useEffect(() => {
    if (!area.current || !main.current || !panes.current) return;
    controller.mount({ area: area.current, main: main.current, panes: panes.current });
    return () => controller.destroy();
  }, [controller]);

  useEffect(() => {
    controller.setActive(active);
    if (!active) setSheet(false);
  }, [controller, active]);

  return (
    <div
      class="coin-chart"
      data-coin-chart
      data-interval={controller.interval}
      data-shown-key={shownKey}
      data-bars={bars}
    >
      <div class="coin-chart-toolbar">
        <ChartIntervals controller={controller} onInterval={onInterval} />
        <button type="button" class="coin-chart-fx" aria-expanded={sheet} onClick={() => setSheet(!sheet)}>
          {translate('ƒx 指标')}
        </button>
        {tools}
      </div>
      {controller.desktop && <ReadoutLine controller={controller} />}
      <div class="coin-chart-area" ref={area}>
        <div class="coin-chart-main" ref={main} data-pane="main" />
        <div class="coin-chart-panes" ref={panes} />
        {controller.desktop && <DrawingSlot controller={controller} layer={drawingLayer} />}
        <Overlay controller={controller} />
        <HoverBox controller={controller} />
        <ChartState controller={controller} />
      </div>
      {!controller.desktop && <ChartIndicators controller={controller} onSettings={() => setSheet(true)} />}
      <div class="coin-chart-bottom">
        <span class="coin-chart-status" data-chart-status-text>
          {source.statusText}
        </span>
        <button type="button" onClick={() => controller.defaultView(true)}>
          {translate('回到最新')}
        </button>
        <button type="button" onClick={() => controller.resetScale()}>
          {translate('恢复比例')}
        </button>
      </div>
      {sheet && <ChartSheet controller={controller} onClose={() => setSheet(false)} />}
      <SwitchingNote controller={controller} />
    </div>
  );
}

// The leaves below each read the signals they show, so that a tick renders only them.

function ChartIntervals({
  controller,
  onInterval,
}: {
  controller: CoinChartController;
  onInterval: ((interval: Interval) => void) | undefined;
}): JSX.Element {
  return (
    <IntervalBar
      interval={controller.interval.value}
      desktop={controller.desktop}
      onPick={(value) => {
        if (controller.setInterval(value)) onInterval?.(value);
      }}
    />
  );
}

// The placeholder while nothing is shown, the contract's inactive message or the load error.
function ChartState({ controller }: { controller: CoinChartController }): JSX.Element | null {
  const source = controller.source;
  const inactive = source.inactiveMessage.value;
  const error = source.error.value;
  const empty = useComputed(() => source.rows.value.length === 0).value;
  if (inactive !== '')
    return (
      <div class="coin-chart-error" data-chart-status="inactive">
        {inactive}
      </div>
    );
  if (error !== '')
    return (
      <button
        type="button"
        class={empty ? 'coin-chart-error' : 'coin-chart-error is-inline'}
        data-chart-status="error"
        onClick={() => controller.retry()}
      >
        {error}
      </button>
    );
  if (!empty) return null;
  return (
    <div class="coin-chart-skeleton" data-chart-status="loading">
      {source.placeholder.value}
    </div>
  );
}

// The indicator choice as the toggles take it.
function choiceProps(controller: CoinChartController) {
  return {
    main: controller.mainOverlay.value,
    sub: controller.subPanes.value,
    onMain: (value: MainOverlay | null) => controller.setOverlay(value),
    onSub: (value: SubPane[]) => controller.setPanes(value),
  };
}

function ChartIndicators({
  controller,
  onSettings,
}: {
  controller: CoinChartController;
  onSettings(): void;
}): JSX.Element {
  return <NarrowIndicators {...choiceProps(controller)} onSettings={onSettings} />;
}

function ChartSheet({
  controller,
  onClose,
}: {
  controller: CoinChartController;
  onClose(): void;
}): JSX.Element {
  return (
    <IndicatorSheet
      {...choiceProps(controller)}
      params={controller.params.value}
      onParams={(value) => controller.setParams(value)}
      onDefaultView={() => controller.resetScale()}
      onClose={onClose}
    />
  );
}

function SwitchingNote({ controller }: { controller: CoinChartController }): JSX.Element | null {
  const text = controller.source.switchingText.value;
  return text === '' ? null : <span class="coin-chart-switching">{text}</span>;
}

// The slot over the main pane that the drawing layer mounts into, sized to the pane.
function DrawingSlot({
  controller,
  layer: Layer,
}: {
  controller: CoinChartController;
  layer: DrawingLayer | undefined;
}): JSX.Element {
  const context = controller.drawingContext.value;
  return (
    <div
      class="coin-chart-drawing-slot"
      data-drawing-slot
      style={context ? { height: `${context.height}px` } : { display: 'none' }}
    >
      {context && Layer && <Layer context={context} revision={controller.overlayRevision.value} />}
    </div>
  );
}

type ReadoutField = Exclude<keyof Readout, 'up'>;
// The read-out's labelled fields: the line under the toolbar, then the box at the cursor (before
// and after its change line).
const LINE_FIELDS: readonly (readonly [string, ReadoutField])[] = [
  ['开', 'open'],
  ['高', 'high'],
  ['低', 'low'],
  ['收', 'close'],
  ['涨幅', 'changePct'],
  ['量', 'volume'],
];
const BOX_PRICES: readonly (readonly [string, ReadoutField])[] = [
  ['开 ', 'open'],
  ['高 ', 'high'],
  ['低 ', 'low'],
  ['收 ', 'close'],
];
const BOX_REST: readonly (readonly [string, ReadoutField])[] = [
  ['涨跌额 ', 'change'],
  ['量 ', 'volume'],
];

// The read-out of one bar of the list, at the precision of its newest price.
function readoutOf(rows: readonly Candle[], bar: Candle, symbol: string, desktop: boolean): Readout {
  const last = rows[rows.length - 1] as Candle;
  return barReadout(bar, pricePrecision(last.close, symbol), desktop);
}

function ReadoutLine({ controller }: { controller: CoinChartController }): JSX.Element {
  const rows = controller.source.rows.value;
  const index = controller.hoverIndex.value;
  const bar = (index !== null ? rows[index] : rows[rows.length - 1]) as Candle | undefined;
  if (!bar) return <div class="coin-chart-readline">{translate('等待行情')}</div>;
  const r = readoutOf(rows, bar, controller.source.symbol, true);
  return (
    <div class={r.up ? 'coin-chart-readline is-up' : 'coin-chart-readline is-down'} data-readout-line>
      <span>{r.time}</span>
      {LINE_FIELDS.map(([label, field]) => (
        <span key={field}>
          {translate(label)} <b>{r[field]}</b>
        </span>
      ))}
    </div>
  );
}

// Shown while the cursor is over a bar; reads the list only then.
function HoverBox({ controller }: { controller: CoinChartController }): JSX.Element | null {
  const index = controller.hoverIndex.value;
  if (index === null) return null;
  const rows = controller.source.rows.value;
  const bar = rows[index];
  if (!bar) return null;
  const r = readoutOf(rows, bar, controller.source.symbol, controller.desktop);
  const line = ([label, field]: readonly [string, ReadoutField]) => (
    <div key={field}>
      {translate(label)}
      {r[field]}
    </div>
  );
  return (
    <div class="coin-chart-hover" data-readout>
      <div>{r.time}</div>
      {BOX_PRICES.map(line)}
      <div class={r.up ? 'is-up' : 'is-down'}>{r.changePct}</div>
      {BOX_REST.map(line)}
    </div>
  );
}

function AxisColumn({ pane }: { pane: PaneOverlay }): JSX.Element {
  const label = (item: AxisLabel, cls: string) => (
    <span class={cls} style={{ top: `${pane.top + item.y}px` }}>
      {item.text}
    </span>
  );
  return (
    <>
      {pane.ticks.map((tick) => label(tick, 'coin-chart-tick'))}
      {pane.cursor && label(pane.cursor, 'coin-chart-cursor')}
    </>
  );
}

function Overlay({ controller }: { controller: CoinChartController }): JSX.Element | null {
  const state = controller.overlay.value;
  if (!state) return null;
  const tag = (item: OverlayState['high'], cls: string) =>
    item && (
      <span class={item.flip ? `${cls} is-flipped` : cls} style={{ left: `${item.x}px`, top: `${item.y}px` }}>
        {item.text}
      </span>
    );
  return (
    <div class="coin-chart-overlay" aria-hidden="true">
      <AxisColumn pane={state.main} />
      {state.panes.map((pane, i) => (
        <AxisColumn key={i} pane={pane} />
      ))}
      {state.marker && (
        <span
          class="coin-chart-marker"
          data-price-marker
          style={{ right: `${state.marker.right}px`, top: `${state.marker.y}px` }}
        >
          <b>{state.marker.price}</b>
          <i>{state.marker.countdown}</i>
        </span>
      )}
      {tag(state.high, 'coin-chart-tag is-high')}
      {tag(state.low, 'coin-chart-tag is-low')}
    </div>
  );
}
