import { beforeEach, describe, expect, it } from 'vitest';
import {
  CANDLE_BLOCKS_STORE,
  CANDLE_MANIFESTS_STORE,
  openLocalDatabase,
} from '../../core/cache/localMarketDatabase';
import { type Candle, type CandleSnapshot } from './candle';
import { bars } from './candleFixtures.testutil';
import { blockChecksum, digestHex, type CandleBlock, type CandleManifest } from './blockEncoding';
import { persistSnapshot, readPersistedSnapshot, touchesWritten } from './blockStore';

const NOW = 1_800_000_000_000;
const KEY = 'BTCUSDT:15m';
const N = 900;
// 300 bars of 15 minutes starting on a block boundary: blocks of 128, 128 and 44 rows.
const START = 1_799_913_600 - (1_799_913_600 % (N * 128));
const snapshot = (count = 300, at = NOW - 1000, start = START): CandleSnapshot => ({
  at,
  rows: bars(count, N, start),
});

async function database(): Promise<IDBDatabase> {
  const db = await openLocalDatabase({ timeout: 2500 });
  if (!db) throw new Error('no database');
  return db;
}

async function storeOp<T>(store: string, op: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db = await database();
  return new Promise((resolve, reject) => {
    const transaction = db.transaction(store, 'readwrite');
    const request = op(transaction.objectStore(store));
    transaction.oncomplete = () => resolve(request.result);
    transaction.onerror = () => reject(transaction.error);
  });
}

const getManifest = (key = KEY) =>
  storeOp(CANDLE_MANIFESTS_STORE, (store) => store.get(key) as IDBRequest<CandleManifest | undefined>);
const getBlock = (key: string) =>
  storeOp(CANDLE_BLOCKS_STORE, (store) => store.get(key) as IDBRequest<CandleBlock | undefined>);
const putRecord = (store: string, record: object) => storeOp(store, (s) => s.put(record));
const blockKeys = () => storeOp(CANDLE_BLOCKS_STORE, (store) => store.getAllKeys());
const manifestKeys = () => storeOp(CANDLE_MANIFESTS_STORE, (store) => store.getAllKeys());

beforeEach(async () => {
  await storeOp(CANDLE_MANIFESTS_STORE, (store) => store.clear());
  await storeOp(CANDLE_BLOCKS_STORE, (store) => store.clear());
});

describe('block store round trip', () => {
  it('reads back exactly what was written, in blocks of 128 buckets', async () => {
    const written = snapshot();
    await expect(persistSnapshot(KEY, written, NOW)).resolves.toBe(true);
    const manifest = await getManifest();
    expect(manifest).toMatchObject({
      key: KEY,
      schema: 2,
      at: written.at,
      count: 300,
      bytes: 300 * 192 + 4096,
    });
    expect(manifest?.source_at).toBe((written.rows[299] as Candle).time * 1000);
    expect(manifest?.blocks.map((block) => block.key)).toEqual(
      [0, 1, 2].map((offset) => `${KEY}|${START / (N * 128) + offset}`),
    );
    const read = await readPersistedSnapshot(KEY, NOW);
    expect(read?.at).toBe(written.at);
    expect(read?.rows).toEqual(written.rows);
  });

  it('hands out frozen rows of exactly the six fields', async () => {
    await persistSnapshot(KEY, snapshot(), NOW);
    const read = await readPersistedSnapshot(KEY, NOW);
    expect(Object.isFrozen(read?.rows)).toBe(true);
    for (const row of read?.rows ?? []) {
      expect(Object.isFrozen(row)).toBe(true);
      expect(Object.keys(row)).toEqual(['time', 'open', 'high', 'low', 'close', 'volume']);
    }
    expect(read?.rows).toHaveLength(300);
  });

  it('checksums the rows as JSON with the six fields in their fixed order', async () => {
    const rows: Candle[] = [{ volume: 0.1, close: 2, low: 1.5, high: 2.5, open: 2, time: 60 } as Candle];
    const expected = await crypto.subtle.digest(
      'SHA-256',
      new TextEncoder().encode('[{"time":60,"open":2,"high":2.5,"low":1.5,"close":2,"volume":0.1}]'),
    );
    const hex = Array.from(new Uint8Array(expected), (b) => b.toString(16).padStart(2, '0')).join('');
    await expect(blockChecksum(rows)).resolves.toBe(hex);
  });

  describe('records stored by earlier versions', () => {
    // As an earlier version stored them; the checksum was taken with node:crypto over
    // [{"time":1799884800,"open":0.30000000000000004,"high":0.31,"low":5e-7,"close":0.3,"volume":1e+21},
    //  {"time":1799885700,"open":64250.5,"high":64300,"low":64000.25,"close":64100,"volume":0}]
    const rows: Candle[] = [
      { time: 1_799_884_800, open: 0.1 + 0.2, high: 0.31, low: 5e-7, close: 0.3, volume: 1e21 },
      { time: 1_799_885_700, open: 64250.5, high: 64300, low: 64000.25, close: 64100, volume: 0 },
    ];
    const checksum = '29dc27b3bff39b0c426ac2ed13a36587478f51327674fcd1e0d826b065bee26a';
    const blockKey = `${KEY}|15624`;
    const at = NOW - 1000;

    it('reads them back', async () => {
      await putRecord(CANDLE_BLOCKS_STORE, { key: blockKey, rows, checksum, written_at: at });
      await putRecord(CANDLE_MANIFESTS_STORE, {
        key: KEY,
        schema: 2,
        at,
        source_at: 1_799_885_700_000,
        touched_at: at,
        count: 2,
        bytes: 2 * 192 + 4096,
        blocks: [{ key: blockKey, checksum }],
      });
      const read = await readPersistedSnapshot(KEY, NOW);
      expect(read).toEqual({ at, rows });
    });

    it('writes the same block and checksum', async () => {
      await expect(persistSnapshot(KEY, { at, rows }, NOW)).resolves.toBe(true);
      expect((await getManifest())?.blocks).toEqual([{ key: blockKey, checksum }]);
      expect(await getBlock(blockKey)).toEqual({ key: blockKey, rows, checksum, written_at: NOW });
    });
  });

  it('rewrites only the blocks whose rows changed when a bar is added', async () => {
    await persistSnapshot(KEY, snapshot(300, NOW - 5000), NOW - 4000);
    const firstBlock = (await getManifest())?.blocks[0]?.key as string;
    const lastBlock = (await getManifest())?.blocks[2]?.key as string;
    await persistSnapshot(KEY, snapshot(301, NOW - 1000), NOW);
    expect((await getBlock(firstBlock))?.written_at).toBe(NOW - 4000);
    expect((await getBlock(lastBlock))?.written_at).toBe(NOW);
    expect((await readPersistedSnapshot(KEY, NOW))?.rows).toHaveLength(301);
  });

  it('refuses a snapshot spread over more than 10 blocks', async () => {
    // 11 bars, each 128 buckets apart: 11 blocks.
    const sparse = { at: NOW, rows: bars(11, N * 128, START) };
    await expect(persistSnapshot(KEY, sparse, NOW)).resolves.toBe(false);
    expect(await manifestKeys()).toEqual([]);
  });

  it('keeps a newer stored snapshot over an older one', async () => {
    await persistSnapshot(KEY, snapshot(300, NOW - 1000), NOW);
    await expect(persistSnapshot(KEY, snapshot(200, NOW - 2000), NOW)).resolves.toBe(false);
    expect((await readPersistedSnapshot(KEY, NOW))?.rows).toHaveLength(300);
  });
});

describe('damaged records count as absent', () => {
  type Damage = (manifest: CandleManifest, block: CandleBlock) => Promise<unknown>;
  const cases: Array<[string, Damage]> = [
    [
      'a block changed by hand (checksum mismatch)',
      (_m, block) =>
        putRecord(CANDLE_BLOCKS_STORE, {
          ...block,
          rows: block.rows.map((r) => ({ ...r, close: r.close + 0.5, high: r.high + 1 })),
        }),
    ],
    [
      'a truncated block',
      (_m, block) => putRecord(CANDLE_BLOCKS_STORE, { ...block, rows: block.rows.slice(0, 100) }),
    ],
    [
      'a truncated block with a matching checksum',
      async (manifest, block) => {
        const rows = block.rows.slice(0, 100);
        const checksum = (await blockChecksum(rows)) as string;
        await putRecord(CANDLE_BLOCKS_STORE, { ...block, rows, checksum });
        await putRecord(CANDLE_MANIFESTS_STORE, {
          ...manifest,
          blocks: manifest.blocks.map((ref) => (ref.key === block.key ? { ...ref, checksum } : ref)),
        });
      },
    ],
    [
      'a block whose rows carry a field more (checksum unchanged)',
      (_m, block) =>
        putRecord(CANDLE_BLOCKS_STORE, { ...block, rows: block.rows.map((r) => ({ ...r, note: 'x' })) }),
    ],
    [
      'a block whose rows carry a field without a value (checksum unchanged)',
      (_m, block) =>
        putRecord(CANDLE_BLOCKS_STORE, {
          ...block,
          rows: block.rows.map((r) => ({ ...r, note: undefined })),
        }),
    ],
    [
      'a block whose rows have their fields in another order (checksum unchanged)',
      (_m, block) =>
        putRecord(CANDLE_BLOCKS_STORE, {
          ...block,
          rows: block.rows.map(({ time, ...rest }) => ({ ...rest, time })),
        }),
    ],
    [
      'a block with a value JSON cannot write',
      (_m, block) =>
        putRecord(CANDLE_BLOCKS_STORE, {
          ...block,
          rows: block.rows.map((r, index) => (index === 3 ? { ...r, volume: 10n } : r)),
        }),
    ],
    [
      'a block with a hole in its rows and a matching checksum',
      async (manifest, block) => {
        const rows = [...block.rows];
        delete rows[5];
        const checksum = (await digestHex(JSON.stringify(rows))) as string;
        await putRecord(CANDLE_BLOCKS_STORE, { ...block, rows, checksum });
        await putRecord(CANDLE_MANIFESTS_STORE, {
          ...manifest,
          blocks: manifest.blocks.map((ref) => (ref.key === block.key ? { ...ref, checksum } : ref)),
        });
      },
    ],
    ['a missing block', (_m, block) => storeOp(CANDLE_BLOCKS_STORE, (s) => s.delete(block.key))],
    ['a block without rows', (_m, block) => putRecord(CANDLE_BLOCKS_STORE, { ...block, rows: 'none' })],
    [
      'a manifest of another schema',
      (manifest) => putRecord(CANDLE_MANIFESTS_STORE, { ...manifest, schema: 1 }),
    ],
    [
      'a manifest a day old',
      (manifest) => putRecord(CANDLE_MANIFESTS_STORE, { ...manifest, at: NOW - 86_400_000 }),
    ],
    [
      'a manifest with a short checksum',
      (manifest) =>
        putRecord(CANDLE_MANIFESTS_STORE, {
          ...manifest,
          blocks: manifest.blocks.map((ref) => ({ ...ref, checksum: ref.checksum.slice(1) })),
        }),
    ],
    [
      'a manifest that lists a block twice',
      (manifest) =>
        putRecord(CANDLE_MANIFESTS_STORE, {
          ...manifest,
          blocks: [...manifest.blocks, manifest.blocks[0]],
        }),
    ],
    [
      'a manifest whose count is wrong',
      (manifest) => putRecord(CANDLE_MANIFESTS_STORE, { ...manifest, count: 299 }),
    ],
  ];

  it.each(cases)('%s yields no snapshot, and the next write repairs the key', async (_name, damage) => {
    await persistSnapshot(KEY, snapshot(), NOW);
    const manifest = (await getManifest()) as CandleManifest;
    const block = (await getBlock(manifest.blocks[1]?.key as string)) as CandleBlock;
    await damage(manifest, block);
    await expect(readPersistedSnapshot(KEY, NOW)).resolves.toBeNull();
    await expect(persistSnapshot(KEY, snapshot(), NOW)).resolves.toBe(true);
    expect((await readPersistedSnapshot(KEY, NOW))?.rows).toHaveLength(300);
  });
});

describe('eviction', () => {
  const symbols = 'ABCDEFGHIJKLM'.split('').map((letter) => `${letter}USDT:1h`);

  it('keeps the 12 most recently touched keys and deletes the rest with their blocks', async () => {
    for (const [index, key] of symbols.slice(0, 12).entries()) {
      await persistSnapshot(
        key,
        { at: NOW - 20_000, rows: bars(10, 3600, 1_799_956_800) },
        NOW - 20_000 + index,
      );
    }
    // Reading the oldest key touches it, so the second oldest goes when a 13th key arrives.
    await expect(readPersistedSnapshot(symbols[0] as string, NOW - 1000)).resolves.not.toBeNull();
    await touchesWritten();
    expect((await getManifest(symbols[0]))?.touched_at).toBe(NOW - 1000);
    await persistSnapshot(symbols[12] as string, { at: NOW, rows: bars(10, 3600, 1_799_956_800) }, NOW);
    const kept = (await manifestKeys()) as string[];
    expect(kept).toHaveLength(12);
    expect(kept).toContain(symbols[0]);
    expect(kept).not.toContain(symbols[1]);
    expect(((await blockKeys()) as string[]).some((key) => key.startsWith(`${symbols[1]}|`))).toBe(false);
  });

  it('deletes blocks that no manifest lists and manifests that are not valid', async () => {
    await putRecord(CANDLE_BLOCKS_STORE, { key: 'ETHUSDT:1h|1', rows: [], checksum: 'x', written_at: 0 });
    await putRecord(CANDLE_MANIFESTS_STORE, { key: 'junk', schema: 2 });
    await persistSnapshot(KEY, snapshot(), NOW);
    expect(await manifestKeys()).toEqual([KEY]);
    expect(((await blockKeys()) as string[]).every((key) => key.startsWith(`${KEY}|`))).toBe(true);
  });

  it('deletes the manifests from the one that takes the sum over 3 MiB on', async () => {
    await persistSnapshot('AUSDT:1h', { at: NOW - 9000, rows: bars(10, 3600, 1_799_956_800) }, NOW - 9000);
    // A record of another writer that claims almost all of the budget.
    await putRecord(CANDLE_MANIFESTS_STORE, {
      key: 'BUSDT:1h',
      schema: 2,
      at: NOW - 5000,
      source_at: 0,
      touched_at: NOW - 5000,
      count: 10,
      bytes: 3_100_000,
      blocks: [{ key: 'BUSDT:1h|1', checksum: 'a'.repeat(64) }],
    });
    await persistSnapshot(KEY, snapshot(), NOW);
    expect(await manifestKeys()).toEqual([KEY]);
  });
});
