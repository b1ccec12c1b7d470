import { describe, expect, it } from 'vitest';
import { indicatorPaneHeight } from './paneLayout';

describe('indicator pane height', () => {
  it.each([
    // area height, panes, height
    [1000, 1, 64],
    [1000, 2, 58],
    [1000, 3, 54],
    [200, 1, 60],
    [300, 2, 45],
    [400, 3, 40],
    [100, 1, 32],
    [100, 3, 32],
    [0, 2, 32],
    [500, 0, 0],
  ])('area %i px with %i panes gives %i px', (h, c, expected) => {
    expect(indicatorPaneHeight(h, c)).toBe(expected);
  });
});
