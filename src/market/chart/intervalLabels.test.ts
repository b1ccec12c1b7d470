import { describe, expect, it } from 'vitest';
import { menuFocusAfter, popoverPlacement } from './intervalLabels';

describe('more-intervals menu', () => {
  it.each([
    ['fits below', { left: 100, top: 40, bottom: 70 }, 200, 1000, 800, { left: 100, top: 76, width: 280 }],
    [
      'too low: opens above',
      { left: 100, top: 700, bottom: 730 },
      200,
      1000,
      800,
      { left: 100, top: 494, width: 280 },
    ],
    ['narrow window', { left: 100, top: 40, bottom: 70 }, 200, 200, 800, { left: 12, top: 76, width: 176 }],
    [
      'near the right edge',
      { left: 900, top: 40, bottom: 70 },
      200,
      1000,
      800,
      { left: 708, top: 76, width: 280 },
    ],
  ])('%s', (_name, trigger, height, width, windowHeight, expected) => {
    expect(popoverPlacement(trigger, height, width, windowHeight)).toMatchObject(expected);
  });

  it.each([
    ['ArrowRight', 4, 5],
    ['ArrowLeft', 0, 0],
    ['ArrowDown', 8, 9],
    ['ArrowDown', 2, 5],
    ['ArrowUp', 2, 0],
    ['Home', 6, 0],
    ['End', 1, 9],
    ['a', 3, null],
  ])('%s from item %i focuses %s', (key, index, next) => {
    expect(menuFocusAfter(key, index, 10)).toBe(next);
  });
});
