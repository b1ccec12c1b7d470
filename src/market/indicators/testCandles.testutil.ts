// Candle lists for tests: seeded so a failing case can be replayed.
import type { Candle } from '../candles/candle';

// Mulberry32: small, fast and good enough to shuffle test data.
export function seededRandom(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Independent random bars: wild jumps, no relation between neighbours.
export function randomCandles(count: number, seed: number): Candle[] {
  const random = seededRandom(seed);
  return Array.from({ length: count }, (_, index) => {
    const open = 1 + random() * 1000;
    const close = 1 + random() * 1000;
    const high = Math.max(open, close) + random() * 50;
    const low = Math.max(0.01, Math.min(open, close) - random() * 50);
    return { time: 1_700_000_000 + index * 60, open, high, low, close, volume: random() * 5000 };
  });
}

// A market-like walk at a tick size of 0.1: neighbouring bars touch, some bars are flat and some
// closes repeat, and volume comes in bursts.
export function marketCandles(count: number, seed: number, start = 30_000): Candle[] {
  const random = seededRandom(seed);
  const tick = (value: number) => Math.round(value * 10) / 10;
  let close = start;
  const rows: Candle[] = [];
  for (let index = 0; index < count; index += 1) {
    const open = close;
    const flat = random() < 0.03;
    close = flat ? open : tick(Math.max(1, open * (1 + (random() - 0.5) * 0.01)));
    const high = flat ? open : tick(Math.max(open, close) + random() * open * 0.002);
    const low = flat ? open : tick(Math.min(open, close) - random() * open * 0.002);
    const burst = random() < 0.05 ? 20 : 1;
    rows.push({
      time: 1_700_000_000 + index * 900,
      open,
      high,
      low,
      close,
      volume: tick(random() * 300 * burst),
    });
  }
  return rows;
}

// The item at index, for lists a test built itself (fails loudly instead of yielding undefined).
export function itemAt<T>(list: readonly T[], index: number): T {
  const item = list[index];
  if (item === undefined) throw new Error(`no item at ${index}`);
  return item;
}
