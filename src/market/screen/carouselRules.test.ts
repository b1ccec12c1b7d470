import { describe, expect, it } from 'vitest';
import {
  cyclicIndex,
  followIndex,
  leadCoin,
  mayAdvance,
  tickContracts,
  type AdvanceGates,
} from './carouselRules';

const list = (...ids: string[]) => ids.map((id) => ({ id }));

describe('followIndex', () => {
  it.each([
    ['follows the shown item to its new place', list('a', 'b', 'c'), list('x', 'a', 'b', 'c'), 1, 2],
    ['stays on the first when it is still first', list('a', 'b'), list('a', 'c', 'b'), 0, 0],
    ['keeps the position when the item is gone', list('a', 'b', 'c'), list('x', 'y', 'z'), 1, 1],
    ['stays within bounds when the list shrank', list('a', 'b', 'c'), list('x'), 2, 0],
    ['answers 0 for an empty list', list('a'), [], 0, 0],
  ])('%s', (_name, before, after, index, expected) =>
    expect(followIndex(before, after, index)).toBe(expected),
  );
});

describe('mayAdvance', () => {
  const open: AdvanceGates = {
    active: true,
    visible: true,
    dialogOpen: false,
    hovered: false,
    focusInside: false,
    count: 6,
    reducedMotion: false,
    now: 100_000,
    holdUntil: 100_000,
    cardTop: 120,
    cardBottom: 500,
    headerBottom: 60,
    windowHeight: 700,
  };
  it('moves on when every gate is open', () => expect(mayAdvance(open)).toBe(true));
  it.each<[string, Partial<AdvanceGates>]>([
    ['inactive', { active: false }],
    ['hidden page', { visible: false }],
    ['reader open', { dialogOpen: true }],
    ['pointer over it', { hovered: true }],
    ['focus inside', { focusInside: true }],
    ['one item', { count: 1 }],
    ['reduced motion', { reducedMotion: true }],
    ['held', { holdUntil: 100_001 }],
    ['top under the header', { cardTop: 59 }],
    ['bottom within 70 px of the window bottom', { cardBottom: 631 }],
  ])('holds when %s', (_name, change) => expect(mayAdvance({ ...open, ...change })).toBe(false));
  it('allows the bottom exactly 70 px above the window bottom', () =>
    expect(mayAdvance({ ...open, cardBottom: 630 })).toBe(true));
});

describe('carousel helpers', () => {
  it('moves cyclically', () => {
    expect([cyclicIndex(6, 6), cyclicIndex(-1, 6), cyclicIndex(3, 0)]).toEqual([0, 5, 0]);
  });
  it('subscribes each coin once, no stablecoins, at most 12', () => {
    const coins = [['BTC', 'USDT'], ['ETH', 'BTC'], ['USDC'], Array.from({ length: 15 }, (_, i) => `C${i}`)];
    const symbols = tickContracts(coins);
    expect(symbols.slice(0, 3)).toEqual(['BTCUSDT', 'ETHUSDT', 'C0USDT']);
    expect(symbols).toHaveLength(12);
    expect(leadCoin(['USDT', 'USDC', 'SOL', 'BTC'])).toBe('SOL');
    expect(leadCoin(['USDT'])).toBeNull();
  });
});
