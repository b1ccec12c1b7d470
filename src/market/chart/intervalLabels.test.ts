import { describe, expect, it } from 'vitest';
import { menuFocusAfter, popoverPlacement } from './intervalLabels';

describe('more-intervals menu', () => {
  // The trigger's box, 30 px high at (left, top), and the placement expected.
  const box = (left: number, top: number) => ({ left, top, bottom: top + 30 });
  const at = (left: number, top: number, width: number) => ({ left, top, width });
  it.each([
    ['fits below', box(100, 40), 200, 1000, 800, at(100, 76, 280)],
    ['too low: opens above', box(100, 700), 200, 1000, 800, at(100, 494, 280)],
    ['narrow window', box(100, 40), 200, 200, 800, at(12, 76, 176)],
    ['near the right edge', box(900, 40), 200, 1000, 800, at(708, 76, 280)],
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
