import { afterEach, describe, expect, it, vi } from 'vitest';
import { networkBudget, type BudgetInput } from './networkBudget';
import { runWhenIdle, type Schedule } from './runWhenIdle';

describe('networkBudget', () => {
  const none = { pages: [], candles: false };
  const light = { pages: ['market', 'smart'], candles: false };
  const full = { pages: ['market', 'smart', 'ai', 'mine'], candles: true };
  it.each<[string, BudgetInput, object]>([
    ['offline', { online: false }, none],
    ['save-data', { connection: { saveData: true } }, none],
    ['3g', { connection: { effectiveType: '3g' } }, none],
    ['slow-2g on a big machine', { connection: { effectiveType: 'slow-2g' }, deviceMemory: 16 }, none],
    ['0.5 Mbit/s', { connection: { downlink: 0.5 } }, none],
    ['a downlink of 0 (unknown)', { connection: { downlink: 0 } }, full],
    ['1 Mbit/s', { connection: { downlink: 1 } }, full],
    ['4g', { connection: { effectiveType: '4g' } }, full],
    ['2 GB of memory', { deviceMemory: 2 }, light],
    ['4 GB of memory', { deviceMemory: 4 }, full],
    ['no information at all', {}, full],
  ])('%s', (_name, input, expected) => {
    expect(networkBudget(input)).toEqual(expected);
  });
});

describe('runWhenIdle', () => {
  afterEach(() => vi.useRealTimers());

  // A schedule the test fires by hand, one slot at a time.
  function manualSchedule() {
    const waiting: Array<() => void> = [];
    const schedule: Schedule = (run) => {
      waiting.push(run);
      return () => waiting.splice(waiting.indexOf(run), 1);
    };
    const fire = async () => {
      waiting.shift()?.();
      await new Promise((resolve) => setTimeout(resolve, 0));
    };
    return { schedule, fire, waiting };
  }

  it('runs the tasks in order, one per slot, past a failing one', async () => {
    const done: string[] = [];
    const { schedule, fire } = manualSchedule();
    const run = runWhenIdle(
      [
        () => done.push('a'),
        () => {
          throw new Error('b failed');
        },
        () => done.push('c'),
      ],
      { schedule },
    );
    await fire();
    expect(done).toEqual(['a']);
    await fire();
    await fire();
    await run.work;
    expect(done).toEqual(['a', 'c']);
  });

  it.each([
    ['cancel', (run: { cancel(): void }) => run.cancel()],
    ['valid turning false', () => (stillValid = false)],
  ])('stops at %s, even during a wait', async (_name, stop) => {
    stillValid = true;
    const done: string[] = [];
    const { schedule, fire } = manualSchedule();
    const run = runWhenIdle([() => done.push('a'), () => done.push('b')], {
      schedule,
      valid: () => stillValid,
    });
    await fire();
    stop(run);
    await fire();
    await run.work;
    expect(done).toEqual(['a']);
  });

  it('falls back to an 80 ms timer without idle callbacks', async () => {
    vi.useFakeTimers();
    const done: string[] = [];
    const run = runWhenIdle([() => done.push('a')]);
    await vi.advanceTimersByTimeAsync(79);
    expect(done).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await run.work;
    expect(done).toEqual(['a']);
  });
});

let stillValid = true;
