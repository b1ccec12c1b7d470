// The candle store and the service path as the candle benchmark drives them. Loaded only under
// WebDriver automation, as its own chunk.
import { request } from '../../core/api/serviceClient';
import { freezeSnapshot, isValidCandleList } from './candle';
import { persistSnapshot, readPersistedSnapshot, touchesWritten } from './blockStore';
import { klinesPath } from './fetchKlines';
import { blockKeyPrefix } from './blockEncoding';
import {
  CANDLE_BLOCKS_STORE,
  CANDLE_MANIFESTS_STORE,
  openLocalDatabase,
} from '../../core/cache/localMarketDatabase';

export { persistSnapshot, readPersistedSnapshot, touchesWritten };

// One candle list from the service, checked and frozen as the loader keeps it.
export async function fetchCandleList(symbol: string, interval: string, limit: number) {
  const answer = await request(klinesPath({ symbol, interval, limit }), { priority: 'high' });
  if (!isValidCandleList(answer)) throw new Error(`invalid candle list for ${symbol} ${interval}`);
  return freezeSnapshot(Date.now(), answer);
}

// The stored rows of a key read straight from the database, manifest and blocks in one transaction,
// with no checks, no copies and no freezing: the floor under any read of the block cache. Answers
// the number of rows.
export async function readStoredRowsUnchecked(key: string): Promise<number> {
  const database = await openLocalDatabase({ timeout: 2_500 });
  if (!database) throw new Error('the local database did not open');
  const prefix = blockKeyPrefix(key);
  return new Promise((resolve, reject) => {
    const transaction = database.transaction([CANDLE_MANIFESTS_STORE, CANDLE_BLOCKS_STORE], 'readonly');
    transaction.objectStore(CANDLE_MANIFESTS_STORE).get(key);
    const blocks = transaction
      .objectStore(CANDLE_BLOCKS_STORE)
      .getAll(IDBKeyRange.bound(prefix, `${prefix}\uffff`)) as IDBRequest<{ rows: unknown[] }[]>;
    transaction.oncomplete = () => resolve(blocks.result.reduce((sum, block) => sum + block.rows.length, 0));
    transaction.onerror = () => reject(transaction.error ?? new Error('read failed'));
  });
}
