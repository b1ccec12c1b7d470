// Connects a chart's candle source to the program: the loader, the service, the ticks stream, the
// periodic refresh and the window's visibility.
import { effect } from '@preact/signals';
import { request } from '../../core/api/serviceClient';
import { isCandleLive, liveCandles, liveQuotes, setCandleSubscription } from '../../core/ticks/ticksStream';
import { klinesPath } from '../candles/fetchKlines';
import { candleLoader } from '../candles/index';
import { currentNetworkBudget } from '../candles/networkBudget';
import { ChartCandleSource, TAIL_REFRESH_MS, type SourceDeps } from './chartCandleSource';
import type { ChartView } from './chartView';

const TAIL_TIMEOUT_MS = 15_000;

export const defaultSourceDeps: SourceDeps = {
  loader: candleLoader,
  fetchRows: (query, signal) =>
    request(klinesPath(query), { signal, priority: 'high', timeout: TAIL_TIMEOUT_MS }),
  liveBars: (key) => [...(liveCandles.value.get(key)?.values() ?? [])],
  isLive: (symbol, interval) => isCandleLive(symbol, interval),
  budget: currentNetworkBudget,
  now: () => Date.now(),
};

export function createChartCandleSource(
  view: ChartView,
  symbol: string,
  interval: string,
): ChartCandleSource {
  return new ChartCandleSource(defaultSourceDeps, view, symbol, interval);
}

// Starts the source's timers and subscriptions while its screen is active; answers the stop.
export function attachChartCandleSource(source: ChartCandleSource): () => void {
  let frame = 0;
  const onFrame = () => {
    frame = 0;
    source.applyLiveCandles();
  };
  // Live bars are applied once per frame, however many batches arrive in between.
  const stopCandles = effect(() => {
    void liveCandles.value;
    if (frame === 0) frame = requestAnimationFrame(onFrame);
  });
  // The quotes map changes with every symbol's tick; only this symbol's new quote counts.
  let lastQuote: unknown = null;
  const stopQuotes = effect(() => {
    const quote = liveQuotes.value.get(source.symbol);
    if (!quote || quote === lastQuote) return;
    lastQuote = quote;
    queueMicrotask(() => source.applyPriceTick(quote));
  });
  const stopSubscription = effect(() => {
    const { symbol, interval } = source;
    void source.shownKey.value;
    setCandleSubscription(symbol, interval, true, 'chart');
  });
  const timer = setInterval(() => source.onTimer(), TAIL_REFRESH_MS);
  const onVisibility = () => {
    if (document.visibilityState === 'hidden') source.onHidden();
    else source.onShown();
  };
  const onShown = () => {
    if (document.visibilityState !== 'hidden') source.onShown();
  };
  document.addEventListener('visibilitychange', onVisibility);
  window.addEventListener('pageshow', onShown);
  window.addEventListener('online', onShown);
  return () => {
    stopCandles();
    stopQuotes();
    stopSubscription();
    setCandleSubscription(source.symbol, source.interval, false, 'chart');
    if (frame !== 0) cancelAnimationFrame(frame);
    clearInterval(timer);
    document.removeEventListener('visibilitychange', onVisibility);
    window.removeEventListener('pageshow', onShown);
    window.removeEventListener('online', onShown);
  };
}
