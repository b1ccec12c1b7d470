import { describe, expect, it } from 'vitest';
import { animationLength, barBetween, LastBarAnimation } from './lastBarAnimation';

const bar = (close: number, high = Math.max(close, 100), low = Math.min(close, 100)) => ({
  time: 60,
  open: 100,
  high,
  low,
  close,
  volume: 1,
});

describe('last-bar animation', () => {
  it.each([
    [null, 1000, 140],
    [1000, 1050, 70],
    [1000, 1100, 90],
    [1000, 1500, 200],
  ])('after an update at %s, one at %i lasts %i ms', (previous, now, length) => {
    expect(animationLength(previous, now)).toBe(length);
  });

  it('interpolates close, high and low and keeps open and close inside the range', () => {
    const from = bar(100, 101, 99);
    const to = { ...bar(110, 110, 98), open: 100 };
    expect(barBetween(from, to, 0.5)).toEqual({ ...to, close: 105, high: 105.5, low: 98.5 });
    // High narrowing while close rises: high never sits below close.
    expect(barBetween(bar(100, 120, 99), bar(110, 110, 99), 0.1).high).toBeGreaterThanOrEqual(101);
    expect(barBetween(from, to, 2)).toEqual(to);
  });

  it('runs frames until the end and shows another bar time at once', () => {
    let clock = 0;
    const frames: (() => void)[] = [];
    const shown: number[] = [];
    const animation = new LastBarAnimation({
      now: () => clock,
      frame: (callback) => frames.push(callback),
      cancel: () => {},
      show: (value) => shown.push(value.close),
    });
    animation.reset(bar(100));
    animation.update(bar(114), true); // 140 ms
    clock = 70;
    frames.shift()?.();
    clock = 140;
    frames.shift()?.();
    expect(shown).toEqual([100, 107, 114]);
    expect(frames).toHaveLength(0);
    // Stopped half-way, the bar lands on its target.
    animation.update(bar(120), true);
    clock = 150;
    frames.shift()?.();
    animation.stop();
    expect(shown.at(-1)).toBe(120);
    animation.update({ ...bar(90), time: 120 }, true);
    expect(shown.at(-1)).toBe(90);
    animation.update(bar(80), false);
    expect(shown.at(-1)).toBe(80);
  });
});
