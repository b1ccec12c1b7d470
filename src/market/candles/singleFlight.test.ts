import { describe, expect, it } from 'vitest';
import { SingleFlight } from './singleFlight';

// A job whose outcome the test decides; it records the signal it was given.
function controlledJob<T>() {
  const started: AbortSignal[] = [];
  let finish: (value: T) => void = () => {};
  let fail: (error: unknown) => void = () => {};
  const job = (signal: AbortSignal) =>
    new Promise<T>((resolve, reject) => {
      started.push(signal);
      finish = resolve;
      fail = reject;
    });
  return { job, started, finish: (value: T) => finish(value), fail: (error: unknown) => fail(error) };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

// A flight of number jobs and the job it runs, finished by hand.
const numberFlight = () => ({ flight: new SingleFlight<number>(), control: controlledJob<number>() });

describe('SingleFlight', () => {
  it('shares one running job between callers of the same key', async () => {
    const { flight, control } = numberFlight();
    const first = flight.run('BTCUSDT:15m', control.job);
    const second = flight.run('BTCUSDT:15m', control.job);
    await tick();
    control.finish(7);
    await expect(Promise.all([first, second])).resolves.toEqual([7, 7]);
    expect(control.started).toHaveLength(1);
  });

  it('runs separate jobs for separate keys and a new one after settling', async () => {
    const flight = new SingleFlight<string>();
    let runs = 0;
    const job = async () => `run ${++runs}`;
    await Promise.all([flight.run('a', job), flight.run('b', job)]);
    await expect(flight.run('a', job)).resolves.toBe('run 3');
  });

  it('keeps the job for the callers that stay when one gives up', async () => {
    const { flight, control } = numberFlight();
    const leaving = new AbortController();
    const first = flight.run('k', control.job, leaving.signal);
    const second = flight.run('k', control.job);
    await tick();
    leaving.abort();
    await expect(first).rejects.toMatchObject({ name: 'AbortError' });
    expect(control.started[0]?.aborted).toBe(false);
    control.finish(3);
    await expect(second).resolves.toBe(3);
  });

  it('aborts the job and frees the key when the last caller gives up', async () => {
    const { flight, control } = numberFlight();
    const a = new AbortController();
    const b = new AbortController();
    const first = flight.run('k', control.job, a.signal);
    const second = flight.run('k', control.job, b.signal);
    await tick();
    a.abort();
    b.abort();
    await expect(Promise.allSettled([first, second])).resolves.toMatchObject([
      { status: 'rejected' },
      { status: 'rejected' },
    ]);
    expect(control.started[0]?.aborted).toBe(true);
    expect(flight.has('k')).toBe(false);
    // A later caller gets a job of its own.
    const third = flight.run('k', control.job);
    await tick();
    expect(control.started).toHaveLength(2);
    control.finish(9);
    await expect(third).resolves.toBe(9);
  });

  it('fails at once, starting nothing, for a caller that has already aborted', async () => {
    const { flight, control } = numberFlight();
    const controller = new AbortController();
    controller.abort();
    await expect(flight.run('k', control.job, controller.signal)).rejects.toThrow('Request aborted');
    await tick();
    expect(control.started).toHaveLength(0);
  });

  it('never starts a job whose only caller gave up before the next microtask', async () => {
    const { flight, control } = numberFlight();
    const controller = new AbortController();
    const result = flight.run('k', control.job, controller.signal);
    controller.abort();
    await expect(result).rejects.toMatchObject({ name: 'AbortError' });
    await tick();
    expect(control.started).toHaveLength(0);
  });

  it('passes a failure to every caller and frees the key', async () => {
    const { flight, control } = numberFlight();
    const first = flight.run('k', control.job);
    const second = flight.run('k', control.job);
    await tick();
    control.fail(new Error('HTTP 500'));
    await expect(first).rejects.toThrow('HTTP 500');
    await expect(second).rejects.toThrow('HTTP 500');
    expect(flight.has('k')).toBe(false);
  });
});
