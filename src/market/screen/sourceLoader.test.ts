import { describe, expect, it } from 'vitest';
import { SourceLoader, retryDelay } from './sourceLoader';

function setup() {
  let now = 1_000_000;
  let fail = true;
  const accepted: number[] = [];
  let reads = 0;
  const loader = new SourceLoader(
    async () => {
      reads += 1;
      if (fail) throw new Error('down');
      return reads;
    },
    (value) => accepted.push(value),
    () => now,
  );
  return {
    loader,
    accepted,
    reads: () => reads,
    advance: (ms: number) => (now += ms),
    now: () => now,
    heal: () => (fail = false),
  };
}

describe('SourceLoader', () => {
  it.each([
    [1, 10_000],
    [2, 20_000],
    [3, 40_000],
    [5, 160_000],
    [6, 300_000],
    [12, 300_000],
  ])('waits %i failure(s) out for %i ms', (failures, delay) => expect(retryDelay(failures)).toBe(delay));

  it('backs off after each failure and stops loading by itself after five in a row', async () => {
    const source = setup();
    const delays: number[] = [];
    for (let failure = 1; failure <= 5; failure += 1) {
      expect(await source.loader.load()).toBe(true);
      const state = source.loader.state.value;
      expect(state).toMatchObject({ error: true, failures: failure, loading: false });
      delays.push(state.retryAt - source.now());
      expect(await source.loader.load()).toBe(false); // too early
      source.advance(state.retryAt - source.now());
    }
    expect(delays).toEqual([10_000, 20_000, 40_000, 80_000, 160_000]);
    source.advance(3_600_000);
    expect(await source.loader.load()).toBe(false);
    expect(source.reads()).toBe(5);
  });

  it('a forced load runs at once, resets the count and clears the error on success', async () => {
    const source = setup();
    for (let i = 0; i < 5; i += 1) {
      await source.loader.load(true);
    }
    expect(source.loader.state.value.failures).toBe(1); // each forced load starts the count again
    source.heal();
    expect(await source.loader.load(true)).toBe(true);
    expect(source.loader.state.value).toEqual({ loading: false, error: false, failures: 0, retryAt: 0 });
    expect(source.accepted).toEqual([6]);
  });

  it('skips while a load of the same source runs, forced or not', async () => {
    const source = setup();
    source.heal();
    const first = source.loader.load();
    expect(await source.loader.load(true)).toBe(false);
    await first;
    expect(source.reads()).toBe(1);
  });
});
