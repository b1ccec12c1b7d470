// The newest bar glides to its new values instead of jumping: close, high and low move linearly
// over a time that follows the pace of the updates, so a fast feed never queues animations.
import type { Candle } from '../candles/candle';

const FIRST_MS = 140;
const MIN_MS = 70;
const MAX_MS = 200;

export function animationLength(previousUpdateAt: number | null, now: number): number {
  if (previousUpdateAt === null) return FIRST_MS;
  return Math.max(MIN_MS, Math.min(MAX_MS, 0.9 * (now - previousUpdateAt)));
}

// The bar shown at `progress` (0..1) of the way from `from` to `to` (the same bar time).
export function barBetween(from: Candle, to: Candle, progress: number): Candle {
  const t = Math.max(0, Math.min(1, progress));
  const mix = (a: number, b: number) => a + (b - a) * t;
  const close = mix(from.close, to.close);
  return {
    ...to,
    close,
    high: Math.max(mix(from.high, to.high), to.open, close),
    low: Math.min(mix(from.low, to.low), to.open, close),
  };
}

export interface AnimationHost {
  now(): number;
  frame(callback: () => void): number;
  cancel(handle: number): void;
  show(bar: Candle): void;
}

export class LastBarAnimation {
  private shown: Candle | null = null;
  private lastUpdateAt: number | null = null;
  private handle = 0;
  private target: Candle | null = null;

  constructor(private readonly host: AnimationHost) {}

  // A new value of the newest bar; animated when it continues the shown bar.
  update(bar: Candle, animate: boolean): void {
    const from = this.shown;
    const now = this.host.now();
    const length = animationLength(this.lastUpdateAt, now);
    this.lastUpdateAt = now;
    this.cancelFrame();
    this.target = bar;
    if (!animate || !from || from.time !== bar.time) {
      this.shown = bar;
      this.host.show(bar);
      return;
    }
    const start = now;
    const step = () => {
      const progress = (this.host.now() - start) / length;
      this.shown = barBetween(from, bar, progress);
      this.host.show(this.shown);
      this.handle = progress < 1 ? this.host.frame(step) : 0;
    };
    step();
  }

  // The close shown right now (the marker follows it while the bar moves).
  current(): Candle | null {
    return this.shown;
  }

  // A full redraw starts over from the drawn bar.
  reset(bar: Candle | null): void {
    this.cancelFrame();
    this.shown = bar;
    this.target = bar;
    this.lastUpdateAt = null;
  }

  // Ends a running animation at its target, so that nothing is left half-way.
  stop(): void {
    const running = this.handle !== 0;
    this.cancelFrame();
    if (running && this.target) {
      this.shown = this.target;
      this.host.show(this.target);
    }
  }

  private cancelFrame(): void {
    if (this.handle) this.host.cancel(this.handle);
    this.handle = 0;
  }
}
