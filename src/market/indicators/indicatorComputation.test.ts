import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  IndicatorComputation,
  indicatorContextKey,
  prefersWorker,
  type ComputeRequest,
} from './indicatorComputation';
import { IndicatorEngine } from './indicatorEngine';
import { defaultIndicatorParams } from './indicatorParams';
import { clientWithInProcessWorkers } from './fakeWorker.testutil';
import { lineValues } from './lineValues.testutil';
import { marketCandles } from './testCandles.testutil';

const params = defaultIndicatorParams();
const request = (changes: Partial<ComputeRequest> = {}): ComputeRequest => ({
  key: indicatorContextKey('BTCUSDT:1h', params, 'MA', ['VOL', 'RSI']),
  params,
  main: 'MA',
  sub: ['VOL', 'RSI'],
  incremental: false,
  ...changes,
});

function setUp() {
  const { client, workers } = clientWithInProcessWorkers();
  return { computation: new IndicatorComputation(client), client, workers };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('where indicators are computed', () => {
  it.each([
    [1499, 1, false],
    [1500, 0, true],
    [749, 2, false],
    [750, 2, true],
    [750, 1, false],
  ])('%i bars with %i panes in the worker: %s', (bars, panes, expected) => {
    expect(prefersWorker(bars, panes)).toBe(expected);
  });

  it('computes short lists on the screen, reusing its engine for a changed newest bar', async () => {
    const { computation, workers } = setUp();
    const rows = marketCandles(300, 1);
    await computation.compute(rows.slice(0, 299), request());
    const result = await computation.compute(rows, request({ incremental: true }));
    expect(result).toMatchObject({ from: 298, incremental: true, inWorker: false });
    expect(lineValues(result?.cache)).toEqual(
      lineValues(new IndicatorEngine(params, 'MA', ['VOL', 'RSI']).reset(rows)),
    );
    expect(workers).toHaveLength(0);
  });

  it('rebuilds on the screen when the list no longer extends the engine', async () => {
    const { computation } = setUp();
    const rows = marketCandles(300, 2);
    await computation.compute(rows.slice(10, 200), request());
    const result = await computation.compute(rows.slice(0, 200), request({ incremental: true }));
    expect(result).toMatchObject({ from: 0, incremental: false });
    expect(lineValues(result?.cache)).toEqual(
      lineValues(new IndicatorEngine(params, 'MA', ['VOL', 'RSI']).reset(rows.slice(0, 200))),
    );
  });

  it('after a worker failure computes the same list in full on the screen, and every later one too', async () => {
    const { computation, client, workers } = setUp();
    const rows = marketCandles(1600, 3);
    const pending = computation.compute(rows.slice(0, 1550), request());
    workers[0]?.answer((reply) => ({ ...reply, type: 'failure' }));
    const result = await pending;
    expect(result).toMatchObject({ inWorker: false, from: 0, incremental: false });
    expect(lineValues(result?.cache)).toEqual(
      lineValues(new IndicatorEngine(params, 'MA', ['VOL', 'RSI']).reset(rows.slice(0, 1550))),
    );
    expect(client.available).toBe(false);
    expect(await computation.compute(rows, request({ incremental: true }))).toMatchObject({
      inWorker: false,
    });
    expect(workers[0]?.sent).toHaveLength(1);
  });

  it('drops a worker result overtaken by a later computation', async () => {
    const { computation, workers } = setUp();
    const rows = marketCandles(1600, 4);
    const first = computation.compute(rows.slice(0, 1550), request());
    const second = computation.compute(rows.slice(0, 1551), request({ incremental: true }));
    workers[0]?.answerAll();
    expect(await first).toBeNull();
    expect(await second).toMatchObject({ inWorker: true, from: 1549, incremental: true });
  });

  it('builds the context key from the source, the candles, the params and the choice', () => {
    expect(JSON.parse(indicatorContextKey('ETHUSDT:4h', params, null, ['KDJ']))).toEqual([
      'binance:perp',
      'ETHUSDT:4h',
      params,
      null,
      ['KDJ'],
    ]);
  });
});
