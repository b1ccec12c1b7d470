import { describe, expect, it } from 'vitest';
import { readTickerAnswer, shownQuote, type ChartQuote } from './quote';

const ticker: ChartQuote = { symbol: 'BTCUSDT', price: 100, changePct: 1.5, quoteVolume: 9e9 };
const now = 1_000_000;

describe('shown quote', () => {
  it.each([
    ['fresh live quote wins', now - 3999, 101, 2],
    ['live quote at the freshness limit is stale', now - 4000, 100, 1.5],
    ['old live quote is ignored', now - 60_000, 100, 1.5],
    ['live quote without a receive time is ignored', undefined, 100, 1.5],
  ])('%s', (_name, received, price, changePct) => {
    const live = { price: 101, changePct: 2, _quote_received: received };
    const shown = shownQuote('BTCUSDT', ticker, live, now, false);
    expect(shown?.price).toBe(price);
    expect(shown?.changePct).toBe(changePct);
    expect(shown?.quoteVolume).toBe(9e9);
  });

  it('shows nothing while the market is inactive and ignores another symbol’s ticker', () => {
    expect(shownQuote('BTCUSDT', ticker, undefined, now, true)).toBeNull();
    expect(shownQuote('ETHUSDT', ticker, undefined, now, false)).toBeNull();
    expect(shownQuote('ETHUSDT', ticker, { price: 3, _quote_received: now }, now, false)).toEqual({
      symbol: 'ETHUSDT',
      price: 3,
    });
  });
});

describe('ticker answers', () => {
  it.each([
    [
      { symbol: 'BTCUSDT', price: '64000.5', changePct: '-1.2' },
      { price: 64000.5, changePct: -1.2 },
    ],
    [
      { price: 5, changePct: 'x' },
      { price: 5, changePct: undefined },
    ],
    [{ symbol: 'ETHUSDT', price: 5 }, null],
    [{ symbol: 'BTCUSDT', price: 0 }, null],
    [{ symbol: 'BTCUSDT' }, null],
    ['64000', null],
    [null, null],
  ])('%j reads as %j', (answer, expected) => {
    const quote = readTickerAnswer(answer, 'BTCUSDT');
    if (expected === null) expect(quote).toBeNull();
    else expect({ price: quote?.price, changePct: quote?.changePct }).toEqual(expected);
  });
});
