// The coin chart: interval bar, candles with the chosen overlay, up to three indicator panes, the
// own price axis with the current-price marker, the read-out and the status texts. The controller
// does the work; this component lays it out and binds its signals.
import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { translate } from '../../core/language/language';
import type { Candle } from '../candles/candle';
import type { Interval } from '../candles/intervals';
import { pricePrecision } from '../symbols/symbolRules';
import {
  CoinChartController,
  type AxisLabel,
  type OverlayState,
  type PaneOverlay,
} from './coinChartController';
import { IndicatorSheet } from './IndicatorSheet';
import { NarrowIndicators } from './IndicatorToggles';
import { IntervalBar } from './IntervalBar';
import type { DrawingLayer } from './drawingSeam';
import { barReadout } from './readout';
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

  useEffect(() => {
    if (!area.current || !main.current || !panes.current) return;
    controller.mount({ area: area.current, main: main.current, panes: panes.current });
    return () => controller.destroy();
  }, [controller]);

  useEffect(() => {
    controller.setActive(active);
    if (!active) setSheet(false);
  }, [controller, active]);

  const rows = source.rows.value;
  const interval = controller.interval.value;
  const inactive = source.inactiveMessage.value;
  const error = source.error.value;
  const empty = rows.length === 0;

  return (
    <div
      class="coin-chart"
      data-coin-chart
      data-interval={interval}
      data-shown-key={source.shownKey.value ?? ''}
      data-bars={rows.length}
    >
      <div class="coin-chart-toolbar">
        <IntervalBar
          interval={interval}
          desktop={controller.desktop}
          onPick={(value) => {
            if (controller.setInterval(value)) onInterval?.(value);
          }}
        />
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
        <Overlay state={controller.overlay.value} />
        <HoverBox controller={controller} />
        {empty && !error && !inactive && (
          <div class="coin-chart-skeleton" data-chart-status="loading">
            {source.placeholder.value}
          </div>
        )}
        {inactive !== '' && (
          <div class="coin-chart-error" data-chart-status="inactive">
            {inactive}
          </div>
        )}
        {error !== '' && inactive === '' && (
          <button
            type="button"
            class={empty ? 'coin-chart-error' : 'coin-chart-error is-inline'}
            data-chart-status="error"
            onClick={() => controller.retry()}
          >
            {error}
          </button>
        )}
      </div>
      {!controller.desktop && (
        <NarrowIndicators
          main={controller.mainOverlay.value}
          sub={controller.subPanes.value}
          onMain={(value) => controller.setOverlay(value)}
          onSub={(value) => controller.setPanes(value)}
          onSettings={() => setSheet(true)}
        />
      )}
      <div class="coin-chart-bottom">
        <span class="coin-chart-status" data-chart-status-text>
          {source.statusText.value}
        </span>
        <button type="button" onClick={() => controller.defaultView(true)}>
          {translate('回到最新')}
        </button>
        <button type="button" onClick={() => controller.resetScale()}>
          {translate('恢复比例')}
        </button>
      </div>
      {sheet && (
        <IndicatorSheet
          main={controller.mainOverlay.value}
          sub={controller.subPanes.value}
          params={controller.params.value}
          onMain={(value) => controller.setOverlay(value)}
          onSub={(value) => controller.setPanes(value)}
          onParams={(value) => controller.setParams(value)}
          onDefaultView={() => controller.resetScale()}
          onClose={() => setSheet(false)}
        />
      )}
      {source.switchingText.value !== '' && (
        <span class="coin-chart-switching">{source.switchingText.value}</span>
      )}
    </div>
  );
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

function ReadoutLine({ controller }: { controller: CoinChartController }): JSX.Element {
  const rows = controller.source.rows.value;
  const index = controller.hoverIndex.value;
  const bar = (index !== null ? rows[index] : rows[rows.length - 1]) as Candle | undefined;
  if (!bar) return <div class="coin-chart-readline">{translate('等待行情')}</div>;
  const last = rows[rows.length - 1] as Candle;
  const r = barReadout(bar, pricePrecision(last.close, controller.source.symbol), true);
  return (
    <div class={r.up ? 'coin-chart-readline is-up' : 'coin-chart-readline is-down'} data-readout-line>
      <span>{r.time}</span>
      <span>
        {translate('开')} <b>{r.open}</b>
      </span>
      <span>
        {translate('高')} <b>{r.high}</b>
      </span>
      <span>
        {translate('低')} <b>{r.low}</b>
      </span>
      <span>
        {translate('收')} <b>{r.close}</b>
      </span>
      <span>
        {translate('涨幅')} <b>{r.changePct}</b>
      </span>
      <span>
        {translate('量')} <b>{r.volume}</b>
      </span>
    </div>
  );
}

function HoverBox({ controller }: { controller: CoinChartController }): JSX.Element | null {
  const index = controller.hoverIndex.value;
  const rows = controller.source.rows.value;
  const bar = index !== null ? rows[index] : undefined;
  if (!bar) return null;
  const last = rows[rows.length - 1] as Candle;
  const r = barReadout(bar, pricePrecision(last.close, controller.source.symbol), controller.desktop);
  return (
    <div class="coin-chart-hover" data-readout>
      <div>{r.time}</div>
      <div>
        {translate('开 ')}
        {r.open}
      </div>
      <div>
        {translate('高 ')}
        {r.high}
      </div>
      <div>
        {translate('低 ')}
        {r.low}
      </div>
      <div>
        {translate('收 ')}
        {r.close}
      </div>
      <div class={r.up ? 'is-up' : 'is-down'}>{r.changePct}</div>
      <div>
        {translate('涨跌额 ')}
        {r.change}
      </div>
      <div>
        {translate('量 ')}
        {r.volume}
      </div>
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

function Overlay({ state }: { state: OverlayState | null }): JSX.Element | null {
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
