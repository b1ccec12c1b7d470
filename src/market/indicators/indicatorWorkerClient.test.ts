import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Candle } from '../candles/candle';
import { mapLines, type IndicatorCache } from './indicatorCache';
import { SUB_PANES, type MainOverlay, type SubPane } from './indicatorChoice';
import { IndicatorEngine } from './indicatorEngine';
import { defaultIndicatorParams } from './indicatorParams';
import {
  IndicatorWorkerClient,
  WORKER_TIMEOUT_MS,
  WORKER_UNAVAILABLE,
  type SubmitOptions,
  type SubmitOutcome,
} from './indicatorWorkerClient';
import { clientWithInProcessWorkers, InProcessWorker } from './fakeWorker.testutil';
import { lineValues } from './lineValues.testutil';
import { marketCandles, seededRandom, itemAt } from './testCandles.testutil';

const params = defaultIndicatorParams();
const options = (changes: Partial<SubmitOptions> = {}): SubmitOptions => ({
  key: 'ctx',
  params,
  main: 'MA',
  sub: ['VOL', 'MACD'],
  incremental: true,
  ...changes,
});

const setUp = clientWithInProcessWorkers;

// Records how each submit ended without leaving rejections unhandled.
function track(promise: Promise<SubmitOutcome>) {
  const seen: { outcome?: SubmitOutcome; error?: string } = {};
  promise.then(
    (outcome) => (seen.outcome = outcome),
    (error: Error) => (seen.error = error.message),
  );
  return seen;
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('worker results equal the screen calculator', () => {
  it.each<[MainOverlay | null, SubPane[]]>([
    ['MA', ['VOL', 'RSI', 'MACD']],
    ['EMA', ['KDJ', 'WR', 'CCI']],
    ['BOLL', ['ATR', 'OBV', 'MFI']],
    [null, [...SUB_PANES]],
  ])('with %s and %j over a live sequence', async (main, sub) => {
    const { client, worker } = setUp();
    const source = marketCandles(1700, 4);
    const random = seededRandom(17);
    let rows = source.slice(0, 1500);
    let next = rows.length;
    for (let step = 0; step < 15; step += 1) {
      if (step > 0) {
        if (random() < 0.5) {
          const last = rows[rows.length - 1] as Candle;
          rows = [
            ...rows.slice(0, -1),
            { ...last, close: last.close + random() - 0.5, volume: last.volume + 1 },
          ];
        } else {
          const count = 1 + Math.floor(random() * 3);
          rows = [...rows, ...source.slice(next, next + count)];
          next += count;
        }
      }
      const seen = track(client.submit(rows, options({ main, sub, incremental: step > 0 })));
      worker().answer();
      await flush();
      const screen = new IndicatorEngine(params, main, sub).reset(rows);
      expect(seen.outcome && 'cache' in seen.outcome ? lineValues(seen.outcome.cache) : seen).toEqual(
        lineValues(screen),
      );
    }
    // After the first full request only the tail went to the worker, without settings.
    const later = worker().sent.slice(1);
    expect(later.every((message) => message.incremental && message.rows.length <= 4 && !message.params)).toBe(
      true,
    );
  });
});

describe('requests', () => {
  const rows = marketCandles(40, 1);

  it('keeps one request running and one waiting; an overtaken waiting one is cancelled', async () => {
    const { client, worker } = setUp();
    const first = track(client.submit(rows.slice(0, 30), options()));
    const second = track(client.submit(rows.slice(0, 31), options()));
    const third = track(client.submit(rows.slice(0, 32), options()));
    await flush();
    expect(second.outcome).toEqual({ cancelled: true });
    expect(worker().sent).toHaveLength(1);
    worker().answer();
    await flush();
    expect(first.outcome).toMatchObject({ type: 'result', count: 30, incremental: false });
    // The waiting one goes out as soon as the running one completes, as the tail after it.
    expect(worker().sent).toHaveLength(2);
    expect(worker().sent[1]).toMatchObject({ incremental: true, from: 29 });
    worker().answer();
    await flush();
    expect(third.outcome).toMatchObject({ type: 'result', count: 32, from: 29, incremental: true });
  });

  it.each([
    ['another key', options({ key: 'other' }), rows.slice(0, 35)],
    ['a full request', options({ incremental: false }), rows.slice(0, 35)],
    ['a list that starts elsewhere', options(), rows.slice(1, 35)],
    [
      'a list whose bar at the last held index moved',
      options(),
      [...rows.slice(0, 29), { ...itemAt(rows, 29), time: 1 }],
    ],
    ['a shorter list', options(), rows.slice(0, 20)],
  ])('sends everything again for %s', async (_name, second, list) => {
    const { client, worker } = setUp();
    track(client.submit(rows.slice(0, 30), options()));
    worker().answer();
    await flush();
    track(client.submit(list, second));
    expect(worker().sent[1]).toMatchObject({
      incremental: false,
      from: 0,
      rows: list,
      params,
      main: second.main,
    });
  });

  it('invalidate cancels both; the next request still waits for the one in the worker', async () => {
    const { client, worker } = setUp();
    const running = track(client.submit(rows.slice(0, 30), options()));
    const waiting = track(client.submit(rows.slice(0, 31), options()));
    client.invalidate();
    await flush();
    expect([running.outcome, waiting.outcome]).toEqual([{ cancelled: true }, { cancelled: true }]);
    const next = track(client.submit(rows.slice(0, 33), options()));
    expect(worker().sent).toHaveLength(1);
    worker().answerAll();
    await flush();
    expect(next.outcome).toMatchObject({ type: 'result', count: 33, from: 29 });
    expect(worker().sent.map((message) => message.rows.length)).toEqual([30, 4]);
  });

  it('ignores a reply for another request', async () => {
    const { client, worker } = setUp();
    const seen = track(client.submit(rows.slice(0, 30), options()));
    worker().emit({ type: 'result', protocol: 1, id: 99, key: 'ctx' });
    await flush();
    expect(seen).toEqual({});
    expect(client.available).toBe(true);
    worker().answer();
    await flush();
    expect(seen.outcome).toMatchObject({ type: 'result' });
  });
});

describe('failing for good', () => {
  const rows = marketCandles(40, 2);

  it.each<[string, (worker: InProcessWorker) => unknown]>([
    ['a reply times out', () => vi.advanceTimersByTimeAsync(WORKER_TIMEOUT_MS)],
    ['the worker replies "failure"', (worker) => worker.answer((reply) => ({ ...reply, type: 'failure' }))],
    ['the worker is ready with another protocol', (worker) => worker.emit({ type: 'ready', protocol: 2 })],
    ['the reply names another key', (worker) => worker.answer((reply) => ({ ...reply, key: 'x' }))],
    ['the reply holds another count', (worker) => worker.answer((reply) => ({ ...reply, count: 29 }))],
    ['the reply holds another last time', (worker) => worker.answer((reply) => ({ ...reply, last: 0 }))],
    ['the reply lacks an output', (worker) => worker.answer((reply) => ({ ...reply, cache: {} }))],
    [
      'a line of the reply is a plain list',
      (worker) => worker.answer((reply) => ({ ...reply, cache: lineValues(reply.cache as IndicatorCache) })),
    ],
    [
      'a line of the reply is one bar short',
      (worker) =>
        worker.answer((reply) => ({
          ...reply,
          cache: mapLines(reply.cache as IndicatorCache, (line) => line.subarray(1)),
        })),
    ],
    ['the worker reports an error', (worker) => void worker.onerror?.(new ErrorEvent('error'))],
  ])('when %s', async (_name, breakIt) => {
    const { client, worker, workers } = setUp();
    const running = track(client.submit(rows.slice(0, 30), options()));
    const waiting = track(client.submit(rows.slice(0, 31), options()));
    await vi.advanceTimersByTimeAsync(WORKER_TIMEOUT_MS - 1);
    expect(running).toEqual({});
    await breakIt(worker());
    await flush();
    expect([running.error, waiting.error]).toEqual([WORKER_UNAVAILABLE, WORKER_UNAVAILABLE]);
    expect(client.available).toBe(false);
    expect(worker().terminated).toBe(true);
    const later = track(client.submit(rows, options({ incremental: false })));
    await flush();
    expect(later.error).toBe(WORKER_UNAVAILABLE);
    expect(workers).toHaveLength(1);
  });

  it('when the worker cannot start', async () => {
    const client = new IndicatorWorkerClient(() => {
      throw new Error('no workers here');
    });
    expect(client.available).toBe(true);
    const seen = track(client.submit(rows, options()));
    await flush();
    expect(seen.error).toBe(WORKER_UNAVAILABLE);
    expect(client.available).toBe(false);
  });

  it('without worker support, and after dispose', async () => {
    expect(new IndicatorWorkerClient(null).available).toBe(false);
    const { client, worker } = setUp();
    const running = track(client.submit(rows, options()));
    client.dispose();
    await flush();
    expect(running.outcome).toEqual({ cancelled: true });
    expect(worker().terminated).toBe(true);
    expect(client.available).toBe(false);
    const later = track(client.submit(rows, options()));
    await flush();
    expect(later.error).toBe(WORKER_UNAVAILABLE);
  });
});
