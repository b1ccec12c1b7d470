import { describe, expect, it } from 'vitest';
import { assetToSymbol, formatChangePct, formatPrice, isContractSymbol, pricePrecision } from './symbolRules';

describe('isContractSymbol', () => {
  it.each([
    ['BTCUSDT', true],
    ['1000PEPEUSDT', true],
    ['1000000MOGUSDT', true],
    ['币安人生USDT', true], // letters without case are still letters
    ['ÉTHUSDT', true],
    [`${'A'.repeat(28)}USDT`, true],
    [`${'A'.repeat(29)}USDT`, false],
    ['USDT', false], // empty base
    ['btcusdt', false],
    ['BTCusdt', false],
    ['ÉtHUSDT', false], // not its own upper-case form
    ['BTCUSDC', false],
    ['BTC-USDT', false],
    ['BTC USDT', false],
    ['BTC_USDT', false],
    [' BTCUSDT', false],
    ['ETH-PERPUSDT', false],
    ['١٢٣USDT', true], // decimal digits of another script
    ['Ⅻ USDT', false],
    [42, false],
    [undefined, false],
  ])('%j → %s', (value, expected) => {
    expect(isContractSymbol(value)).toBe(expected);
  });
});

describe('assetToSymbol', () => {
  it.each([
    ['PEPE', '1000PEPEUSDT'],
    ['pepe', '1000PEPEUSDT'],
    ['PEPEUSDT', '1000PEPEUSDT'],
    ['kpepe', '1000PEPEUSDT'],
    ['kbonkusdt', '1000BONKUSDT'],
    ['KFLOKI', '1000FLOKIUSDT'],
    ['SHIB', '1000SHIBUSDT'],
    ['kshib', '1000SHIBUSDT'],
    ['ETH', 'ETHUSDT'],
    ['btc', 'BTCUSDT'],
    ['BTCUSDT', 'BTCUSDT'],
    ['KAS', 'KASUSDT'], // a K-asset that is not a 1000-unit one keeps its K
    ['KSM', 'KSMUSDT'],
    ['1000PEPE', '1000PEPEUSDT'],
    ['KKPEPE', 'KKPEPEUSDT'],
    ['USDT', 'USDT'],
    ['ETH-PERP', 'ETH-PERPUSDT'],
  ])('%s → %s', (asset, symbol) => {
    expect(assetToSymbol(asset)).toBe(symbol);
  });

  it('gives ETH-PERP a symbol that fails the rule', () => {
    expect(isContractSymbol(assetToSymbol('ETH-PERP'))).toBe(false);
  });
});

describe('pricePrecision', () => {
  it.each([
    // Fixed table, whatever the price.
    [96500, 'BTCUSDT', 1],
    [0.5, 'BTCUSDT', 1],
    [3350, 'ETHUSDT', 2],
    [655, 'BNBUSDT', 1],
    [182, 'SOLUSDT', 2],
    [2.31, 'XRPUSDT', 4],
    [0.318, 'DOGEUSDT', 5],
    [0.92, 'ADAUSDT', 4],
    [0.245, 'TRXUSDT', 5],
    [3.82, 'SUIUSDT', 4],
    [0.00002, 'SHIBUSDT', 8],
    [21.4, 'LINKUSDT', 3],
    [36.2, 'AVAXUSDT', 3],
    [6.85, 'DOTUSDT', 3],
    [104.5, 'LTCUSDT', 2],
    [6.42, 'ATOMUSDT', 3],
    [4.91, 'NEARUSDT', 3],
    [0.71, 'ARBUSDT', 4],
    [1.86, 'OPUSDT', 4],
    [5.12, 'TONUSDT', 3],
    [0.00001, 'PEPEUSDT', 10],
    [undefined, 'BTCUSDT', 1],
    // Formula max(2, min(10, 5 − floor(log10 price))).
    [1, 'AAAUSDT', 5],
    [9.99, 'AAAUSDT', 5],
    [10, 'AAAUSDT', 4],
    [999, 'AAAUSDT', 3],
    [1000, 'AAAUSDT', 2],
    [96500, 'AAAUSDT', 2],
    [0.5, 'AAAUSDT', 6],
    [0.01742, '1000PEPEUSDT', 7],
    [0.000081, '1000WHYUSDT', 10],
    [1e-12, 'AAAUSDT', 10],
    ['0.5', 'AAAUSDT', 6],
    [0, 'AAAUSDT', 2],
    [-3, 'AAAUSDT', 2],
    [Number.NaN, 'AAAUSDT', 2],
    [undefined, 'AAAUSDT', 2],
    [0.5, undefined, 6],
  ])('%s for %s → %i', (price, symbol, decimals) => {
    expect(pricePrecision(price, symbol)).toBe(decimals);
  });
});

describe('formatPrice', () => {
  it.each([
    [96512.345, 'BTCUSDT', '96,512.3'],
    [3350, 'ETHUSDT', '3,350.00'],
    [1234567.891, 'AAAUSDT', '1,234,567.89'],
    [0.01742, '1000PEPEUSDT', '0.0174200'],
    [0.00000123, 'PEPEUSDT', '0.0000012300'],
    ['2.5', 'AAAUSDT', '2.50000'],
    [0, 'AAAUSDT', '0.00'],
    [undefined, 'BTCUSDT', '—'],
    [null, 'BTCUSDT', '—'],
    ['', 'BTCUSDT', '—'],
    ['abc', 'BTCUSDT', '—'],
    [Number.NaN, 'BTCUSDT', '—'],
    [Number.POSITIVE_INFINITY, 'BTCUSDT', '—'],
  ])('%s for %s → %s', (price, symbol, text) => {
    expect(formatPrice(price, symbol)).toBe(text);
  });
});

describe('formatChangePct', () => {
  it.each([
    [1.234, '+1.23%'],
    [0, '+0.00%'],
    [-2.5, '-2.50%'],
    [12.345678, '+12.35%'],
    ['3.1', '+3.10%'],
    [undefined, '—'],
    [Number.NaN, '—'],
    ['x', '—'],
  ])('%s → %s', (change, text) => {
    expect(formatChangePct(change)).toBe(text);
  });
});
