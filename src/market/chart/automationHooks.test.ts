import { beforeEach, describe, expect, it, vi } from 'vitest';

const request = vi.fn();
vi.mock('../../core/api/serviceClient', async (original) => ({
  ...(await original<typeof import('../../core/api/serviceClient')>()),
  request: (...args: unknown[]) => request(...args),
}));

import { historyRows } from './automationHooks';

const STEP = 900;

// A service holding `available` bars ending now; a page is the newest `limit` bars before `before`
// (or up to and including it, when `inclusive`, as some services answer).
function serve(available: number, { inclusive = false } = {}) {
  request.mockImplementation(async (path: unknown) => {
    if (typeof path !== 'string' || !path.startsWith('/klines?')) return undefined;
    const query = new URLSearchParams(path.slice(path.indexOf('?') + 1));
    const limit = Number(query.get('limit'));
    const before = query.has('before') ? Number(query.get('before')) : Infinity;
    const times = Array.from({ length: available }, (_, i) => (i + 1) * STEP).filter((time) =>
      inclusive ? time <= before : time < before,
    );
    return times.slice(-limit).map((time) => ({
      time,
      open: 10,
      high: 12,
      low: 9,
      close: 11,
      volume: time,
    }));
  });
}

beforeEach(() => request.mockReset());

describe('historyRows', () => {
  it.each([
    ['more history than asked', 5000, 1200, false, 1200],
    ['history ending before the count', 700, 1200, false, 700],
    ['pages that repeat their boundary bar', 5000, 1200, true, 1200],
  ])('%s', async (_, available, count, inclusive, expected) => {
    serve(available, { inclusive });
    const rows = await historyRows('BTCUSDT', '15m', count);
    expect(rows).toHaveLength(expected);
    expect(rows.at(-1)?.time).toBe(available * STEP);
    // Oldest first, each bar once, with no gap between pages.
    rows.forEach((row, i) => i > 0 && expect(row.time - (rows[i - 1]?.time ?? 0)).toBe(STEP));
  });

  it('rejects a page that is not a candle list', async () => {
    request.mockResolvedValue([{ time: 1, open: 'x' }]);
    await expect(historyRows('BTCUSDT', '15m', 10)).rejects.toThrow('invalid candle list');
  });
});
