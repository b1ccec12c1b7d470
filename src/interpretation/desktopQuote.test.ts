import { signal } from '@preact/signals';
import { describe, expect, it } from 'vitest';
import { desktopQuoteEvent, emitDesktopQuotes, type DesktopQuote } from './desktopQuote';

const btc = { symbol: 'BTCUSDT', price: 100, changePct: 1.5 };

describe('desktop quote event rule', () => {
  it.each<[string, DesktopQuote | undefined, string, DesktopQuote['value'], boolean, boolean]>([
    ['the first quote', undefined, 'BTCUSDT', btc, true, true],
    [
      'a recomputed quote with the same content',
      { symbol: 'BTCUSDT', value: btc },
      'BTCUSDT',
      { ...btc },
      true,
      false,
    ],
    ['a new price', { symbol: 'BTCUSDT', value: btc }, 'BTCUSDT', { ...btc, price: 101 }, true, true],
    [
      'a field that appears',
      { symbol: 'BTCUSDT', value: btc },
      'BTCUSDT',
      { ...btc, quoteVolume: 5 },
      true,
      true,
    ],
    ['the quote going away', { symbol: 'BTCUSDT', value: btc }, 'BTCUSDT', null, true, true],
    ['no quote after no quote', { symbol: 'BTCUSDT', value: null }, 'BTCUSDT', null, true, false],
    ['another symbol without a quote yet', { symbol: 'BTCUSDT', value: null }, 'ETHUSDT', null, true, true],
    ['any change off the desktop layout', undefined, 'BTCUSDT', btc, false, false],
  ])('%s', (_case, last, symbol, value, desktop, emits) => {
    expect(desktopQuoteEvent(last, symbol, value, desktop)).toEqual(emits ? { symbol, value } : null);
  });
});

describe('desktop quote emission', () => {
  it('dispatches each change once, bubbling from the screen, until stopped', () => {
    const quote = signal<DesktopQuote['value']>(null);
    const parent = document.createElement('div');
    const screen = document.createElement('section');
    parent.append(screen);
    const heard: DesktopQuote[] = [];
    parent.addEventListener('desktop-quote', (event) =>
      heard.push((event as CustomEvent<DesktopQuote>).detail),
    );
    const stop = emitDesktopQuotes(
      quote,
      () => 'BTCUSDT',
      () => screen,
      true,
    );
    quote.value = btc;
    quote.value = { ...btc };
    quote.value = { ...btc, price: 102 };
    stop();
    quote.value = { ...btc, price: 103 };
    expect(heard.map((event) => event.value?.price ?? null)).toEqual([null, 100, 102]);
  });
});
