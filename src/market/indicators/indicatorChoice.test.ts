import { describe, expect, it } from 'vitest';
import {
  cleanMainOverlay,
  cleanSubPanes,
  toggleMainOverlay,
  toggleSubPane,
  type SubPane,
} from './indicatorChoice';

describe('restoring a choice', () => {
  it.each<[string, unknown, string[]]>([
    ['a missing list', undefined, ['VOL']],
    ['not a list', 'RSI', ['VOL']],
    ['an empty list', [], []],
    ['unknown names and repeats', ['RSI', 'DMI', 'RSI', 7, 'KDJ'], ['RSI', 'KDJ']],
    ['more than three', ['ROC', 'MFI', 'OBV', 'ATR'], ['ROC', 'MFI', 'OBV']],
    ['repeats before the limit', ['WR', 'WR', 'WR', 'CCI', 'VOL', 'MACD'], ['WR', 'CCI', 'VOL']],
  ])('sub panes from %s', (_name, stored, expected) => {
    expect(cleanSubPanes(stored)).toEqual(expected);
  });

  it.each<[unknown, string | null]>([
    [null, null],
    ['EMA', 'EMA'],
    ['SAR', 'MA'],
    [undefined, 'MA'],
  ])('main overlay %j gives %j', (stored, expected) => {
    expect(cleanMainOverlay(stored)).toBe(expected);
  });
});

describe('toggling', () => {
  it.each([
    ['MA', 'MA', null],
    ['MA', 'BOLL', 'BOLL'],
    [null, 'EMA', 'EMA'],
  ] as const)('overlay %s pressed %s gives %s', (current, pressed, expected) => {
    expect(toggleMainOverlay(current, pressed)).toBe(expected);
  });

  it.each<[SubPane[], SubPane, SubPane[], boolean]>([
    [['VOL'], 'RSI', ['VOL', 'RSI'], false],
    [['VOL', 'RSI', 'MACD'], 'RSI', ['VOL', 'MACD'], false],
    [['VOL', 'RSI', 'MACD'], 'KDJ', ['VOL', 'RSI', 'MACD'], true],
    [[], 'OBV', ['OBV'], false],
  ])('panes %j pressed %s give %j (refused: %s)', (current, pressed, sub, refused) => {
    expect(toggleSubPane(current, pressed)).toEqual({ sub, refused });
  });
});
