// The program's one candle loader and the operations other screens use.
import { persistSnapshot, readPersistedSnapshot } from './blockStore';
import { createCandleLoader, type LoadOptions, type PrefetchOptions } from './candleLoader';
import type { Candle, CandleSnapshot } from './candle';

export const candleLoader = createCandleLoader({
  persist: (key, snapshot) => persistSnapshot(key, snapshot),
  readPersisted: (key) => readPersistedSnapshot(key),
});

// Background candle work stops at sign-out and whenever the window is hidden.
if (typeof window !== 'undefined') {
  window.addEventListener('qv:unauth', () => candleLoader.cancelPrefetch());
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') candleLoader.cancelPrefetch();
  });
}

export const loadCandles = (
  symbol: string,
  interval: string,
  options?: LoadOptions,
): Promise<readonly Candle[]> => candleLoader.loadCandles(symbol, interval, options);
export const peekSnapshot = (key: string): CandleSnapshot | undefined => candleLoader.peekSnapshot(key);
export const readSnapshot = (key: string): Promise<CandleSnapshot | undefined> =>
  candleLoader.readSnapshot(key);
export const writeSnapshot = (key: string, snapshot: CandleSnapshot): Promise<boolean> =>
  candleLoader.writeSnapshot(key, snapshot);
export const queueSnapshotWrite = (key: string, snapshot: CandleSnapshot): void =>
  candleLoader.queueSnapshotWrite(key, snapshot);
export const prefetchIntervals = (symbol: string, options?: PrefetchOptions): Promise<void> =>
  candleLoader.prefetchIntervals(symbol, options);
export const cancelPrefetch = (): void => candleLoader.cancelPrefetch();

export { CandleLoader } from './candleLoader';
export { readPersistedSnapshot } from './blockStore';
export { fetchKlines } from './fetchKlines';
export { SingleFlight } from './singleFlight';
export { networkBudget, currentNetworkBudget } from './networkBudget';
export { runWhenIdle } from './runWhenIdle';
export { mergeHistory, mergeLiveCandles } from './merge';
export { bucketStart, intervalSeconds, intervalLabel, INTERVALS } from '../../core/candles/intervals';
export { isValidCandleList, candleKey } from './candle';
export type { Candle, CandleSnapshot } from './candle';
