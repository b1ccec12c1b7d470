import { describe, expect, it } from 'vitest';
import { isFreshSnapshot, isValidCandleList, parseSnapshotKey } from './candle';
import { bar, bars as rows } from './candleFixtures.testutil';

describe('isValidCandleList', () => {
  it.each<[string, unknown, boolean]>([
    ['one row', [bar(0)], true],
    ['1000 rows', rows(1000), true],
    ['a flat bar with zero volume', [{ time: 5, open: 2, high: 2, low: 2, close: 2, volume: 0 }], true],
    ['1001 rows', rows(1001), false],
    ['an empty list', [], false],
    ['no list', { rows: [bar(0)] }, false],
    ['high below open', [bar(0, 100, { high: 99.5, open: 100, close: 99 })], false],
    ['high below low', [bar(0, 100, { high: 98.5, low: 99, open: 98.5, close: 98.5 })], false],
    ['low above close', [bar(0, 100, { low: 100.5 })], false],
    ['a zero price', [bar(0, 100, { low: 0 })], false],
    ['a negative volume', [bar(0, 100, { volume: -1 })], false],
    ['a volume that is text', [bar(0, 100, { volume: '5' as unknown as number })], false],
    ['an infinite high', [bar(0, 100, { high: Infinity })], false],
    ['a time that is not finite', [bar(Number.NaN)], false],
    ['two rows with the same time', [bar(60), bar(60)], false],
    ['rows out of order', [bar(120), bar(60)], false],
    ['a null row', [bar(0), null], false],
  ])('%s → %s', (_name, list, valid) => {
    expect(isValidCandleList(list)).toBe(valid);
  });
});

describe('isFreshSnapshot', () => {
  const now = 1_800_000_000_000;
  it.each<[string, number, boolean]>([
    ['just fetched', now, true],
    ['almost a day old', now - 86_399_999, true],
    ['a day old', now - 86_400_000, false],
    ['from the future', now + 1, false],
  ])('%s → %s', (_name, at, fresh) => {
    expect(isFreshSnapshot({ at, rows: [bar(0)] }, now)).toBe(fresh);
  });
});

describe('parseSnapshotKey', () => {
  it.each<[unknown, boolean]>([
    ['BTCUSDT:15m', true],
    ['1000PEPEUSDT:1w', true],
    ['BTCUSDT:15M', false],
    ['btcusdt:15m', false],
    ['BTCUSD:15m', false],
    ['USDT:15m', false],
    ['BTCUSDT:15m:x', false],
    ['BTCUSDT', false],
    [`${'A'.repeat(29)}USDT:1h`, false],
    ['BTC-USDT:1h', false],
    [42, false],
  ])('%s → %s', (key, valid) => {
    expect(parseSnapshotKey(key) !== null).toBe(valid);
  });
});
