import { describe, expect, it } from 'vitest';
import { dialogPlacement, filterPickerItems, menuPlacement, normaliseSearch } from './pickerRules';

describe('normaliseSearch', () => {
  it.each([
    [' btc/usdt ', 'BTCUSDT'],
    ['BTC-USDT', 'BTCUSDT'],
    ['btc_usdt', 'BTCUSDT'],
    ['btc：usdt', 'BTCUSDT'],
    ['btc:usdt', 'BTCUSDT'],
    ['b t c\tusdt', 'BTCUSDT'],
    ['1000pepe', '1000PEPE'],
    ['', ''],
  ])('%j → %s', (text, normalised) => {
    expect(normaliseSearch(text)).toBe(normalised);
  });
});

describe('filterPickerItems', () => {
  const items = [
    { symbol: 'BTCUSDT', name: 'Bitcoin' },
    { symbol: 'ETHUSDT', name: 'Ethereum' },
    { symbol: '1000PEPEUSDT', name: 'Pepe' },
    { symbol: 'BTCDOMUSDT' },
  ];
  it.each([
    ['btc/usdt', ['BTCUSDT']],
    ['btc', ['BTCUSDT', 'BTCDOMUSDT']],
    ['bit coin', ['BTCUSDT']], // the name is searched too, blanks removed
    ['pepe', ['1000PEPEUSDT']],
    ['usdt', ['BTCUSDT', 'ETHUSDT', '1000PEPEUSDT', 'BTCDOMUSDT']],
    [' - ', ['BTCUSDT', 'ETHUSDT', '1000PEPEUSDT', 'BTCDOMUSDT']],
    ['xyz', []],
  ])('%j finds %j', (query, symbols) => {
    expect(filterPickerItems(items, query).map((item) => item.symbol)).toEqual(symbols);
  });
});

describe('menuPlacement', () => {
  it.each([
    // [trigger top, trigger bottom, window width, window height] → [above, top, height, width]
    ['room below', [100, 132, 1280, 800], [false, 138, 440, 360]],
    ['short room below but more than 320', [400, 432, 1280, 800], [false, 438, 350, 360]],
    ['little room below', [600, 632, 1280, 800], [true, 594 - 440, 440, 360]],
    ['little room anywhere, more above', [300, 332, 1280, 500], [true, 12, 282, 360]],
    ['narrow window', [100, 132, 300, 800], [false, 138, 440, 276]],
  ] as const)('%s', (_, [top, bottom, width, height], [above, panelTop, panelHeight, panelWidth]) => {
    const placed = menuPlacement({ top, bottom, left: 40 }, width, height);
    expect(placed).toMatchObject({ above, top: panelTop, height: panelHeight, width: panelWidth });
    expect(placed.top).toBeGreaterThanOrEqual(0);
    expect(placed.top + placed.height).toBeLessThanOrEqual(height);
  });

  it('keeps the panel inside the window horizontally', () => {
    expect(menuPlacement({ top: 10, bottom: 40, left: 1200 }, 1280, 800).left).toBe(1280 - 360 - 12);
    expect(menuPlacement({ top: 10, bottom: 40, left: -50 }, 1280, 800).left).toBe(12);
  });
});

describe('dialogPlacement', () => {
  it.each([
    [
      'wide, no anchor: centred 380 × 460',
      1280,
      800,
      false,
      undefined,
      { width: 380, height: 460, left: 450, top: 170 },
    ],
    [
      'compact: centred 440 × 580',
      600,
      900,
      true,
      undefined,
      { width: 440, height: 580, left: 80, top: 160 },
    ],
    [
      'tiny window: margins shrink to an eighth',
      80,
      400,
      true,
      undefined,
      { width: 60, height: 380, left: 10 },
    ],
    [
      'wide with an anchor near the top: below it',
      1280,
      800,
      false,
      { top: 40, bottom: 72, left: 100 },
      { top: 78, height: 460, left: 100, above: false },
    ],
    [
      'wide with an anchor near the bottom: above it, limited to the space',
      1280,
      800,
      false,
      { top: 400, bottom: 432, left: 100 },
      { top: 12, height: 382, above: true },
    ],
    [
      'a limit under 180 px falls back to 460',
      1280,
      300,
      false,
      { top: 120, bottom: 150, left: 100 },
      { height: 276 },
    ],
    ['compact ignores the anchor', 600, 900, true, { top: 40, bottom: 72, left: 100 }, { top: 160 }],
  ] as const)('%s', (_, width, height, compact, anchor, expected) => {
    expect(dialogPlacement(width, height, compact, anchor)).toMatchObject(expected);
  });
});
