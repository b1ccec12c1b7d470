// The coin screen: the candle chart of one contract with its header. In the market-only mode
// ("#/coin/<symbol>") it is the coin's own page; in the interpretation mode the interpretation panel
// sits beside the chart.
import { useComputed } from '@preact/signals';
import type { JSX } from 'preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { translate } from '../core/language/language';
import type { InterpretationHandle, InterpretationProps } from '../core/shell/shellServices';
import { MAIN_INTERVALS, type Interval } from '../core/candles/intervals';
import { LONG_INTERVAL_LABELS } from '../market/chart/intervalLabels';
import { CoinChart } from '../market/chart/CoinChart';
import { CoinChartController, DEFAULT_INTERVAL } from '../market/chart/coinChartController';
import { readTickerAnswer, type ChartQuote } from '../market/chart/quote';
import { cachedSymbols } from '../market/symbols/catalogue';
import { CoinIcon } from '../market/symbols/CoinIcon';
import { SymbolPickerDialog } from '../market/symbols/SymbolPicker';
import { baseOf, formatChangePct, formatPrice, isContractSymbol } from '../market/symbols/symbolRules';
import { CoinFigures } from './CoinFigures';
import { emitDesktopQuotes } from './desktopQuote';
import { FavouriteStar } from './FavouriteStar';
import { isJointSchool } from './board';
import { InterpretationSidebar } from './panel/InterpretationSidebar';
import type { InterpretationPanel } from './panel/interpretationPanel';
import { usePanelFlags } from './panel/panelFlags';
import { usePanel } from './panel/usePanel';
import { readChartContext, type ChartContext } from './restoredContext';
import './aiVeru.css';

// What the screen lends the shell, including the call it makes when the tab shows again.
export interface CoinScreenHandle extends InterpretationHandle {
  onVisible(): void;
  openHistory(): void;
}

// Indicators, then the interval, then the view: the view belongs to the interval it was taken on.
function applyChartContext(controller: CoinChartController, context: ChartContext, withView: boolean): void {
  if (context.mainOverlay !== undefined) controller.setOverlay(context.mainOverlay);
  if (context.subPanes) controller.setPanes(context.subPanes);
  if (context.interval) controller.setInterval(context.interval);
  if (withView && context.viewport) controller.restoreVeru(context.viewport);
}

// The catalogue's last quote of a coin: what its screen shows until the ticker answers.
function cachedQuote(symbol: string): ChartQuote | null {
  return readTickerAnswer(
    cachedSymbols().find((item) => item.symbol === symbol),
    symbol,
  );
}

function isDesktopLayout(): boolean {
  return typeof document !== 'undefined' && document.documentElement.dataset.qvPlatform === 'desktop';
}

export default function AIVeru({
  symbol,
  marketOnly,
  active,
  shell,
  register,
  restored,
}: InterpretationProps): JSX.Element {
  const shown = isContractSymbol(symbol) ? symbol : 'BTCUSDT';
  // After a reload the chart starts on the interval, indicators and view it was left with, so its
  // first load already asks for the right candles; the view only for the coin it was taken on.
  const controller = useMemo(() => {
    const context = readChartContext(restored?.context);
    const chart = new CoinChartController(shown, context.interval ?? DEFAULT_INTERVAL, isDesktopLayout());
    applyChartContext(chart, context, restored?.symbol === shown);
    chart.ticker.value = cachedQuote(shown);
    return chart;
  }, []);
  const [picker, setPicker] = useState(false);
  const screen = useRef<HTMLDivElement>(null);
  const parts = usePanel(controller, shown, active, restored?.context, !marketOnly);
  const panel = parts?.panel ?? null;
  usePanelFlags(screen, parts, active);

  useEffect(() => controller.setSymbol(shown, cachedQuote(shown)), [controller, shown]);

  useEffect(
    () =>
      emitDesktopQuotes(
        controller.quote,
        () => controller.symbol,
        () => screen.current,
        controller.desktop,
      ),
    [controller],
  );

  useEffect(() => {
    const handle: CoinScreenHandle = {
      currentPeriod: () => controller.interval.value,
      setPeriod: (interval) => {
        controller.setInterval(interval);
      },
      updateContext: () => ({
        timeframe: controller.interval.value,
        indMain: controller.mainOverlay.value,
        indSubs: [...controller.subPanes.value],
        viewport: controller.currentVeru(),
        ...(panel ? { school: panel.school.value, analysisTimeframe: panel.timeframe.value } : {}),
      }),
      marketContext: () => ({ timeframe: controller.interval.value, viewport: controller.currentVeru() }),
      restoreMarketContext: (context) => applyChartContext(controller, readChartContext(context), true),
      onVisible: () => controller.onVisible(),
      // The interpretation history arrives with the interpretation panel.
      openHistory: () => {},
      root: () => document.querySelector<HTMLElement>('[data-screen="ai"]'),
    };
    register(handle);
    return () => register(null);
  }, [controller]);

  // The symbol shown comes from the props: the controller takes it over in an effect, after this
  // render, and nothing in this body would render again for it.
  const base = baseOf(shown);
  // Bound to the button itself: the body of this screen reads no chart signal.
  const inactive = useComputed(() => controller.source.inactiveMessage.value !== '');
  const goAi = () => shell.openAnalysis({ symbol: controller.symbol, timeframe: controller.interval.value });

  return (
    <div
      ref={screen}
      class={marketOnly ? 'coin-screen is-market-only' : 'coin-screen'}
      data-coin-screen={shown}
    >
      <section class="coin-screen-chart" data-chart-pane aria-label={shown}>
        <header class="coin-screen-head">
          {marketOnly && (
            <button
              type="button"
              class="coin-screen-back"
              aria-label={translate('返回上一页')}
              onClick={() => shell.back()}
            >
              ‹
            </button>
          )}
          <button type="button" class="coin-screen-pair" data-symbol-button onClick={() => setPicker(true)}>
            <CoinIcon symbol={shown} size={22} />
            <b>{base}</b>
            <span>/USDT</span>
            <span aria-hidden="true">▾</span>
          </button>
          <QuoteLine controller={controller} />
          <Badges controller={controller} />
          {marketOnly && <FavouriteStar symbol={shown} />}
          <button type="button" class="coin-screen-go" disabled={inactive} onClick={goAi} data-go-ai>
            {translate('✦ 去解盘')}
          </button>
        </header>
        {marketOnly && <Figures controller={controller} />}
        {panel && <IntervalNote controller={controller} panel={panel} />}
        <CoinChart controller={controller} active={active} />
        {picker && (
          <SymbolPickerDialog
            value={shown}
            open
            panelOnly
            onOpenChange={(open) => setPicker(open)}
            onValueChange={(next) => {
              setPicker(false);
              if (next && next !== controller.symbol) void shell.openCoin(next);
            }}
          />
        )}
      </section>
      {parts && (
        <InterpretationSidebar
          parts={parts}
          active={active}
          chartInterval={controller.interval}
          marketInactive={inactive.value}
          shell={shell}
        />
      )}
    </div>
  );
}

// The leaves below each read the signals they show, so that a tick renders only them.

function QuoteLine({ controller }: { controller: CoinChartController }): JSX.Element {
  const quote = controller.quote.value;
  const inactive = controller.source.inactiveMessage.value;
  const change = quote?.changePct;
  return (
    <>
      <span class="coin-screen-price" data-quote-price>
        {inactive ? '' : formatPrice(quote?.price, controller.symbol)}
      </span>
      {!inactive && typeof change === 'number' && (
        <span class={change >= 0 ? 'coin-screen-change is-up' : 'coin-screen-change is-down'}>
          {formatChangePct(change)}
        </span>
      )}
    </>
  );
}

// The inactive message or the price badge, then the switching note.
function Badges({ controller }: { controller: CoinChartController }): JSX.Element {
  const source = controller.source;
  const inactive = source.inactiveMessage.value;
  const badge = inactive ? '' : source.priceBadge.value;
  const switching = source.switchingText.value;
  return (
    <>
      {inactive ? (
        <span class="coin-screen-badge" data-inactive>
          {inactive}
        </span>
      ) : (
        badge !== '' && <span class="coin-screen-badge">{badge}</span>
      )}
      {switching !== '' && <span class="coin-screen-badge">{switching}</span>}
    </>
  );
}

function Figures({ controller }: { controller: CoinChartController }): JSX.Element {
  return <CoinFigures symbol={controller.symbol} quote={controller.quote.value} now={Date.now()} />;
}

// On an interval the interpretation does not use, the note that it picks its own (a joint school
// reads every timeframe at once, so it has none).
function IntervalNote({
  controller,
  panel,
}: {
  controller: CoinChartController;
  panel: InterpretationPanel;
}): JSX.Element | null {
  const interval = controller.interval.value;
  if ((MAIN_INTERVALS as readonly string[]).includes(interval) || isJointSchool(panel.school.value))
    return null;
  return (
    <p class="coin-screen-note">
      {translate('图表')} {translate(LONG_INTERVAL_LABELS[interval as Interval] ?? interval)} ·{' '}
      {translate('解盘将自动选择合适周期')}
    </p>
  );
}
