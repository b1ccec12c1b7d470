// The coin chart as its benchmark drives it. Loaded only under WebDriver automation, as its own
// chunk. The chart toolkit is handed out as the chart itself imports it, so that a bare chart drawn
// beside ours runs the very same build; the history and the live candles are the ones the chart
// receives, from the same service and the same ticks stream.
import { effect } from '@preact/signals';
import { request } from '../../core/api/serviceClient';
import {
  liveCandles,
  setCandleSubscription,
  subscribeSymbols,
  unsubscribeSymbols,
  ticksStream,
  type LiveCandle,
} from '../../core/ticks/ticksStream';
import { peekSnapshot, readPersistedSnapshot } from '../candles';
import { copyCandle, isValidCandleList, candleKey, type Candle } from '../candles/candle';
import { ChartCandleSource } from './chartCandleSource';
import { FULL_LIMIT, klinesPath } from '../candles/fetchKlines';
import { ChartPanes } from './chartPanes';
import { CoinChartController } from './coinChartController';
import { LastBarAnimation } from './lastBarAnimation';

export * as toolkit from 'lightweight-charts';
export { defaultRange } from './savedViews';

// Subscriptions of the benchmark's own chart; the coin screen's stay its own.
const OWNER = 'bench';

// Whether a candle list of the key is in memory or in the store: a first draw "from the network"
// is only one when neither is.
export async function snapshotState(symbol: string, interval: string) {
  const key = candleKey(symbol, interval);
  return { memory: peekSnapshot(key) !== undefined, stored: (await readPersistedSnapshot(key)) !== null };
}

// The newest `count` bars, oldest first, fetched page by page backwards as the chart scrolls back.
export async function historyRows(symbol: string, interval: string, count: number): Promise<Candle[]> {
  let rows: Candle[] = [];
  while (rows.length < count) {
    const first = rows[0];
    const answer = await request(klinesPath({ symbol, interval, limit: FULL_LIMIT, before: first?.time }), {
      priority: 'high',
    });
    // An empty page is the start of the history.
    if (Array.isArray(answer) && answer.length === 0) break;
    if (!isValidCandleList(answer)) throw new Error(`invalid candle list for ${symbol} ${interval}`);
    const older = answer.filter((row) => first === undefined || row.time < first.time).map(copyCandle);
    if (older.length === 0) break;
    rows = [...older, ...rows];
  }
  return rows.slice(Math.max(0, rows.length - count));
}

// Receives the key's newest live bar on every change, as the chart's candle source would; the
// symbol's price ticks are subscribed too, so that the page handles the same ticks as with the
// chart shown. Answers the stop.
export function watchLiveCandles(
  symbol: string,
  interval: string,
  onBar: (bar: Candle & { event_ms: number }) => void,
): () => void {
  const key = candleKey(symbol, interval);
  subscribeSymbols([symbol], OWNER);
  setCandleSubscription(symbol, interval, true, OWNER);
  let seen: unknown = null;
  const stop = effect(() => {
    const bars = liveCandles.value.get(key);
    if (!bars || bars === seen) return;
    seen = bars;
    let newest: LiveCandle | undefined;
    for (const bar of bars.values()) if (!newest || bar.time > newest.time) newest = bar;
    if (newest) onBar({ ...copyCandle(newest), event_ms: newest.event_ms });
  });
  return () => {
    stop();
    setCandleSubscription(symbol, interval, false, OWNER);
    unsubscribeSymbols([symbol], OWNER);
  };
}

// For the benchmark's opt-in profile, which times their methods by wrapping them on the prototypes
// (Preact's render batches through its options): where a frame of ours goes, without a change to
// the chart for it.
export { options as preactOptions } from 'preact';
export const profiled = { CoinChartController, ChartPanes, ChartCandleSource, LastBarAnimation, ticksStream };
