import { describe, expect, it } from 'vitest';
import { afterClose, normaliseTabs } from './symbolTabsList';

describe('normaliseTabs', () => {
  it.each([
    [
      'keeps valid symbols and appends the current one',
      ['ETHUSDT', 'SOLUSDT'],
      'BTCUSDT',
      ['ETHUSDT', 'SOLUSDT', 'BTCUSDT'],
    ],
    [
      'drops repeats, lower case and other quotes',
      ['ETHUSDT', 'ETHUSDT', 'ethusdt', 'ETHBTC', 3],
      'ETHUSDT',
      ['ETHUSDT'],
    ],
    [
      'keeps dots, dashes and underscores after the first character',
      ['A.B-C_DUSDT', '.AUSDT'],
      'A.B-C_DUSDT',
      ['A.B-C_DUSDT'],
    ],
    ['not a list', { ETHUSDT: 1 }, 'nonsense', ['BTCUSDT']],
    ['never empty', [], 'bad', ['BTCUSDT']],
  ])('%s', (_name, stored, current, expected) => {
    expect(normaliseTabs(stored, current)).toEqual(expected);
  });

  it('keeps the last 100', () => {
    const many = Array.from({ length: 120 }, (_, i) => `C${i}USDT`);
    const tabs = normaliseTabs(many, 'C119USDT');
    expect(tabs).toHaveLength(100);
    expect(tabs[0]).toBe('C20USDT');
  });
});

describe('afterClose', () => {
  const tabs = ['AUSDT', 'BUSDT', 'CUSDT'];
  it.each([
    ['the selected middle tab selects the next one', 'BUSDT', 'BUSDT', ['AUSDT', 'CUSDT'], 'CUSDT'],
    ['the selected last tab selects the new last', 'CUSDT', 'CUSDT', ['AUSDT', 'BUSDT'], 'BUSDT'],
    ['another tab keeps the selection', 'AUSDT', 'CUSDT', ['BUSDT', 'CUSDT'], 'CUSDT'],
  ])('%s', (_name, closed, selected, rest, next) => {
    expect(afterClose(tabs, closed, selected)).toEqual({ tabs: rest, selected: next });
  });

  it('never closes the only tab', () => {
    expect(afterClose(['AUSDT'], 'AUSDT', 'AUSDT')).toEqual({ tabs: ['AUSDT'], selected: 'AUSDT' });
  });
});
