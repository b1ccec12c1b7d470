import { describe, expect, it, vi } from 'vitest';
import { DAY, NOW, freshDatabaseEachTest } from './freshPage.testutil';

function present<T>(value: T | null | undefined): T {
  if (value === null || value === undefined) throw new Error('expected a value');
  return value;
}

type Views = typeof import('./viewRecords');
let views: Views;
// A new page over the same databases: empty memory, fresh generations and connection.
const restart = freshDatabaseEachTest(
  () => import('./viewRecords'),
  (loaded) => (views = loaded),
);

const OWNER = '42';

const detail = (note = 'a') => ({
  snapshot: { analysis: { note }, packet: { symbol: 'BTCUSDT' } },
  messages: [],
});
const news = (id: number, content = 'body') => ({ kind: 'crypto', id, title: 't', content });

async function storedKeys(store: string): Promise<string[]> {
  const { openLocalDatabase } = await import('./localMarketDatabase');
  const database = await openLocalDatabase();
  return new Promise((resolve, reject) => {
    const request = present(database).transaction(store).objectStore(store).getAllKeys();
    request.onsuccess = () => resolve((request.result as string[]).sort());
    request.onerror = () => reject(request.error);
  });
}

async function patchStored(store: string, key: string, patch: Record<string, unknown>): Promise<void> {
  const { openLocalDatabase, runTransaction } = await import('./localMarketDatabase');
  const database = await openLocalDatabase();
  const done = await runTransaction(present(database), store, 'readwrite', (tx, setResult) => {
    const objects = tx.objectStore(store);
    const read = objects.get(key);
    read.onsuccess = () => {
      objects.put({ ...(read.result as object), ...patch });
      setResult(true);
    };
  });
  expect(done).toBe(true);
}

describe('addresses', () => {
  it.each<[string, string, unknown, unknown]>([
    ['a private kind without owner', 'history-detail', 1, undefined],
    ['an owner with a leading zero', 'history-detail', 1, '012'],
    ['owner zero', 'history-detail', 1, '0'],
    ['an owner of 20 digits', 'history-detail', 1, '1'.repeat(20)],
    ['an owner that is not a number', 'history-detail', 1, 'me@example.com'],
    ['an empty id', 'history-detail', '', OWNER],
    ['an id of 257 characters', 'history-detail', 'x'.repeat(257), OWNER],
    ['an id with a control character', 'history-detail', 'a\nb', OWNER],
    ['an unknown kind', 'history-summary', 1, OWNER],
  ])('refuses %s', async (_name, kind, id, owner) => {
    expect(await views.putVeru(kind, id, detail(), { owner: owner as string })).toBe(false);
    expect(views.peekVeru(kind, id, { owner: owner as string })).toBeUndefined();
    expect(await storedKeys('veru-metadata')).toEqual([]);
  });

  it.each<[string, string, unknown, unknown, unknown, string]>([
    [
      'a 19-digit owner',
      'history-detail',
      9,
      '1234567890123456789',
      detail(),
      'private:1234567890123456789:history-detail:9',
    ],
    [
      'an id needing encoding',
      'history-detail',
      'a b/c',
      OWNER,
      detail(),
      'private:42:history-detail:a%20b%2Fc',
    ],
    [
      'an id of 256 characters',
      'history-list',
      'y'.repeat(256),
      OWNER,
      [],
      `private:42:history-list:${'y'.repeat(256)}`,
    ],
    [
      'a public kind, owner ignored',
      'news-detail',
      'crypto:7',
      OWNER,
      news(7),
      'public:news-detail:crypto%3A7',
    ],
  ])('stores %s under its key', async (_name, kind, id, owner, data, key) => {
    expect(await views.putVeru(kind, id, data, { owner: owner as string })).toBe(true);
    expect(await storedKeys('veru-metadata')).toEqual([key]);
  });
});

describe('what each kind accepts', () => {
  const big = 'x'.repeat(262_200);
  it.each<[string, string, string, unknown, boolean]>([
    ['news', 'news-detail', 'crypto:7', news(7), true],
    ['news still pending', 'news-detail', 'crypto:7', { ...news(7), pending: true }, false],
    ['news of another id', 'news-detail', 'crypto:8', news(7), false],
    ['news without content', 'news-detail', 'crypto:7', { kind: 'crypto', id: 7, title: 't' }, false],
    ['news larger than 512 KiB', 'news-detail', 'crypto:7', news(7, big), false],
    ['a report', 'history-detail', '1', detail(), true],
    ['a report without messages', 'history-detail', '1', { snapshot: { analysis: 1, packet: 1 } }, true],
    ['a report without packet', 'history-detail', '1', { snapshot: { analysis: 1 } }, false],
    ['a report whose messages are no list', 'history-detail', '1', { ...detail(), messages: {} }, false],
    ['a report of 600 KB (within 1 MiB)', 'history-detail', '1', { ...detail(), text: big }, true],
    ['a list', 'history-list', 'p1', [{ id: 1 }, { id: 2 }], true],
    [
      'a list of 51 items',
      'history-list',
      'p1',
      Array.from({ length: 51 }, (_, i) => ({ id: i + 1 })),
      false,
    ],
    ['a list with id 0', 'history-list', 'p1', [{ id: 0 }], false],
    ['a list with a fractional id', 'history-list', 'p1', [{ id: 1.5 }], false],
    ['a list with a text id', 'history-list', 'p1', [{ id: '3' }], false],
    ['a list with an unsafe id', 'history-list', 'p1', [{ id: 2 ** 53 }], false],
  ])('%s: %s', async (_name, kind, id, data, stored) => {
    expect(await views.putVeru(kind, id, data, { owner: OWNER })).toBe(stored);
    expect(views.peekVeru(kind, id, { owner: OWNER }) !== undefined).toBe(stored);
  });
});

describe('reading back', () => {
  it('reads a stored view after a restart and then from memory', async () => {
    await views.putVeru('history-detail', 5, detail('five'), { owner: OWNER, sourceAt: 123, revision: 2 });
    await restart();
    expect(views.peekVeru('history-detail', 5, { owner: OWNER })).toBeUndefined();
    const record = await views.getVeru('history-detail', 5, { owner: OWNER });
    expect(record).toMatchObject({
      data: detail('five'),
      saved_at: NOW,
      source_at: 123,
      revision: 2,
      owner: OWNER,
    });
    expect(views.peekVeru('history-detail', 5, { owner: OWNER })?.data).toEqual(detail('five'));
    expect(await views.getVeru('history-detail', 5, { owner: '43' })).toBeUndefined();
  });

  it('keeps a copy, not the caller’s object', async () => {
    const data = detail('before');
    await views.putVeru('history-detail', 1, data, { owner: OWNER });
    data.snapshot.analysis.note = 'after';
    expect(
      views.peekVeru<typeof data>('history-detail', 1, { owner: OWNER })?.data.snapshot.analysis.note,
    ).toBe('before');
  });

  it.each<[string, Record<string, unknown>]>([
    ['another owner', { owner: '43' }],
    ['another kind', { kind: 'history-list' }],
    ['the public scope', { private: false }],
    ['another schema', { schema: 2 }],
    ['data that no longer meets the rule', { data: { snapshot: {} } }],
    ['a size beyond the kind', { bytes: 2_000_000 }],
    ['no size', { bytes: 0 }],
    ['a time in the future', { saved_at: NOW + 1 }],
  ])('treats a stored record with %s as absent', async (_name, patch) => {
    await views.putVeru('history-detail', 1, detail(), { owner: OWNER });
    await patchStored('private-views', 'private:42:history-detail:1', patch);
    await restart();
    expect(await views.getVeru('history-detail', 1, { owner: OWNER })).toBeUndefined();
  });

  it('never answers a view older than its kind’s validity and deletes it at the next write', async () => {
    await views.putVeru('news-detail', 'crypto:1', news(1));
    vi.setSystemTime(NOW + 7 * DAY - 1);
    expect(await views.getVeru('news-detail', 'crypto:1')).toBeDefined();
    vi.setSystemTime(NOW + 7 * DAY);
    expect(views.peekVeru('news-detail', 'crypto:1')).toBeUndefined();
    await restart();
    expect(await views.getVeru('news-detail', 'crypto:1')).toBeUndefined();
    await views.putVeru('news-detail', 'crypto:2', news(2));
    expect(await storedKeys('public-views')).toEqual(['public:news-detail:crypto%3A2']);
    expect(await storedKeys('veru-metadata')).toEqual(['public:news-detail:crypto%3A2']);
  });
});

describe('revisions', () => {
  it('refuses a lower revision in memory and in the store', async () => {
    expect(await views.putVeru('history-detail', 1, detail('r5'), { owner: OWNER, revision: 5 })).toBe(true);
    expect(await views.putVeru('history-detail', 1, detail('r3'), { owner: OWNER, revision: 3 })).toBe(false);
    expect(views.peekVeru('history-detail', 1, { owner: OWNER })?.revision).toBe(5);
    await restart();
    vi.setSystemTime(NOW + 1_000);
    expect(await views.putVeru('history-detail', 1, detail('r3'), { owner: OWNER, revision: 3 })).toBe(false);
    await restart();
    expect((await views.getVeru('history-detail', 1, { owner: OWNER }))?.data).toEqual(detail('r5'));
  });

  it('lets an equal or higher revision, or one without revision, replace it', async () => {
    for (const [revision, note] of [
      [5, 'a'],
      [5, 'b'],
      [6, 'c'],
      [null, 'd'],
    ] as const) {
      vi.setSystemTime(Date.now() + 1);
      expect(await views.putVeru('history-detail', 1, detail(note), { owner: OWNER, revision })).toBe(true);
    }
    await restart();
    expect((await views.getVeru('history-detail', 1, { owner: OWNER }))?.data).toEqual(detail('d'));
  });
});

describe('budgets', () => {
  it('evicts the least recently touched of 129 private records', async () => {
    for (let id = 1; id <= 128; id += 1) {
      vi.setSystemTime(NOW + id);
      await views.putVeru('history-list', id, [{ id }], { owner: OWNER });
    }
    // Reading record 1 from the store touches it, so record 2 becomes the oldest.
    await restart();
    vi.setSystemTime(NOW + 500);
    expect(await views.getVeru('history-list', 1, { owner: OWNER })).toBeDefined();
    vi.setSystemTime(NOW + 600);
    await views.putVeru('history-list', 129, [{ id: 129 }], { owner: '43' });
    const keys = await storedKeys('private-views');
    expect(keys).toHaveLength(128);
    expect(keys).toContain('private:42:history-list:1');
    expect(keys).not.toContain('private:42:history-list:2');
  });

  it('keeps the public scope within 4 MiB in memory and in the store', async () => {
    const content = 'x'.repeat(250_000); // about 500 KB each
    for (let id = 1; id <= 9; id += 1) {
      vi.setSystemTime(NOW + id);
      expect(await views.putVeru('news-detail', `crypto:${id}`, news(id, content))).toBe(true);
    }
    expect(views.peekVeru('news-detail', 'crypto:1')).toBeUndefined();
    expect(views.peekVeru('news-detail', 'crypto:2')).toBeDefined();
    const stored = await storedKeys('public-views');
    expect(stored).toHaveLength(8);
    expect(stored).not.toContain('public:news-detail:crypto%3A1');
  });
});

describe('clearing and deleting', () => {
  it('a write waiting for the database when the private views are cleared answers false and stores nothing', async () => {
    const writing = views.putVeru('history-detail', 1, detail(), { owner: OWNER });
    const clearing = views.clearPrivateViews();
    expect(await writing).toBe(false);
    expect(await clearing).toBe(true);
    expect(views.peekVeru('history-detail', 1, { owner: OWNER })).toBeUndefined();
    expect(await storedKeys('private-views')).toEqual([]);
  });

  it('clears every owner’s private views and keeps the public ones', async () => {
    await views.putVeru('history-detail', 1, detail(), { owner: OWNER });
    await views.putVeru('history-list', 'p', [{ id: 1 }], { owner: '43' });
    await views.putVeru('news-detail', 'crypto:1', news(1));
    expect(await views.clearPrivateViews()).toBe(true);
    expect(await storedKeys('private-views')).toEqual([]);
    expect(await storedKeys('veru-metadata')).toEqual(['public:news-detail:crypto%3A1']);
    expect(views.peekVeru('news-detail', 'crypto:1')).toBeDefined();
  });

  it('a read running when its view is deleted answers nothing', async () => {
    await views.putVeru('history-detail', 1, detail(), { owner: OWNER });
    await restart();
    const reading = views.getVeru('history-detail', 1, { owner: OWNER });
    expect(await views.deleteVeru('history-detail', 1, { owner: OWNER })).toBe(true);
    expect(await reading).toBeUndefined();
    expect(await storedKeys('veru-metadata')).toEqual([]);
  });
});

describe('report summaries and previews', () => {
  const preview = (id: number, analyzedAt: string) => ({ id, analyzed_at: analyzedAt, symbol: 'BTCUSDT' });

  async function fill() {
    await views.putVeru('history-detail', 1, detail(), {
      owner: OWNER,
      preview: preview(1, '2026-01-02T00:00:00Z'),
    });
    await views.putVeru('history-detail', 2, detail(), {
      owner: OWNER,
      preview: preview(2, '2026-03-01T08:00:00+08:00'),
    });
    await views.putVeru('history-detail', 3, detail(), { owner: OWNER });
    await views.putVeru('history-list', 'p', [{ id: 1 }], { owner: OWNER });
    await views.putVeru('history-detail', 4, detail(), {
      owner: '43',
      preview: preview(4, '2026-05-01T00:00:00Z'),
    });
    await views.putVeru('news-detail', 'crypto:1', news(1));
  }

  it('sums the owner’s valid private records', async () => {
    await fill();
    const summary = await views.localReportSummary(OWNER);
    const oneDetail = present(views.peekVeru('history-detail', 1, { owner: OWNER })).bytes;
    const list = present(views.peekVeru('history-list', 'p', { owner: OWNER })).bytes;
    expect(summary).toEqual({ available: true, records: 3, bytes: 3 * oneDetail + list });
  });

  it.each([
    ['an invalid owner', '042'],
    ['no owner', undefined],
  ])('answers unavailable for %s', async (_n, owner) => {
    await fill();
    expect(await views.localReportSummary(owner)).toEqual({ available: false, records: 0, bytes: 0 });
  });

  it('answers unavailable without a database', async () => {
    vi.stubGlobal('indexedDB', undefined);
    await restart();
    expect(await views.localReportSummary(OWNER)).toEqual({ available: false, records: 0, bytes: 0 });
  });

  it('lists the owner’s previews, most recently analysed first, keeping a preview across rewrites', async () => {
    await fill();
    vi.setSystemTime(NOW + 1);
    await views.putVeru('history-detail', 1, detail('rewritten'), { owner: OWNER });
    expect((await views.listReportPreviews(OWNER)).map((p) => p.id)).toEqual([2, 1]);
    expect(await views.listReportPreviews('43')).toEqual([preview(4, '2026-05-01T00:00:00Z')]);
    expect(await views.listReportPreviews('0')).toEqual([]);
  });
});
