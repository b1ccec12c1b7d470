// The candle store and the service path as the candle benchmark drives them. Loaded only under
// WebDriver automation, as its own chunk.
import { request } from '../../core/api/serviceClient';
import { freezeSnapshot, isValidCandleList } from './candle';
import { persistSnapshot, readPersistedSnapshot, touchesWritten } from './blockStore';
import { klinesPath } from './fetchKlines';

export { persistSnapshot, readPersistedSnapshot, touchesWritten };

// One candle list from the service, checked and frozen as the loader keeps it.
export async function fetchCandleList(symbol: string, interval: string, limit: number) {
  const answer = await request(klinesPath({ symbol, interval, limit }), { priority: 'high' });
  if (!isValidCandleList(answer)) throw new Error(`invalid candle list for ${symbol} ${interval}`);
  return freezeSnapshot(Date.now(), answer);
}
