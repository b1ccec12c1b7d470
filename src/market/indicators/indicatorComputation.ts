// Where a chart's indicators are computed: long lists in the worker, short ones (and everything once
// the worker has failed) with an engine on the screen's thread. Only the newest computation's result
// is delivered; an overtaken or cancelled one is dropped.
import type { Candle } from '../candles/candle';
import type { IndicatorCache } from './indicatorCache';
import type { MainOverlay, SubPane } from './indicatorChoice';
import { IndicatorEngine } from './indicatorEngine';
import type { IndicatorParams } from './indicatorParams';
import { isCancelled, type IndicatorWorkerClient } from './indicatorWorkerClient';

export const WORKER_MIN_BARS = 1500;
export const WORKER_MIN_BARS_WITH_PANES = 750;

export function prefersWorker(barCount: number, paneCount: number): boolean {
  return barCount >= WORKER_MIN_BARS || (barCount >= WORKER_MIN_BARS_WITH_PANES && paneCount >= 2);
}

// The context key: the same source, candles, params and choice give the same key.
export function indicatorContextKey(
  snapshotKey: string,
  params: IndicatorParams,
  main: MainOverlay | null,
  sub: readonly SubPane[],
): string {
  return JSON.stringify(['binance:perp', snapshotKey, params, main, sub]);
}

export interface ComputeRequest {
  key: string;
  params: IndicatorParams;
  main: MainOverlay | null;
  sub: readonly SubPane[];
  // Only the newest bar changed or bars were appended.
  incremental: boolean;
}

export interface ComputedIndicators {
  key: string;
  cache: IndicatorCache;
  // Index of the first bar whose values may have changed (0 when everything was computed).
  from: number;
  incremental: boolean;
  inWorker: boolean;
}

export class IndicatorComputation {
  private generation = 0;
  private engine: IndicatorEngine | null = null;
  private engineKey: string | null = null;

  constructor(private readonly client: IndicatorWorkerClient) {}

  // Whether this list goes to the worker (the chart shows its busy status meanwhile).
  usesWorker(rows: readonly Candle[], sub: readonly SubPane[]): boolean {
    return this.client.available && prefersWorker(rows.length, sub.length);
  }

  // The outputs for `rows`, or null when the result was overtaken by a later computation.
  async compute(rows: readonly Candle[], request: ComputeRequest): Promise<ComputedIndicators | null> {
    this.generation += 1;
    const generation = this.generation;
    if (rows.length > 0 && this.usesWorker(rows, request.sub)) {
      try {
        const outcome = await this.client.submit(rows, request);
        if (generation !== this.generation || isCancelled(outcome)) return null;
        return {
          key: request.key,
          cache: outcome.cache,
          from: outcome.from,
          incremental: outcome.incremental,
          inWorker: true,
        };
      } catch {
        // The client has failed for good; the screen computes this list and every later one.
        if (generation !== this.generation) return null;
        return this.onScreen(rows, { ...request, incremental: false });
      }
    }
    return this.onScreen(rows, request);
  }

  // Forgets the screen's engine (the choice or params changed, or the chart went away).
  forget(): void {
    this.generation += 1;
    this.engine = null;
    this.engineKey = null;
  }

  private onScreen(rows: readonly Candle[], request: ComputeRequest): ComputedIndicators {
    const engine = this.engine;
    if (
      request.incremental &&
      engine &&
      this.engineKey === request.key &&
      rows.length >= engine.rowCount &&
      rows[0]?.time === engine.timeAt(0)
    ) {
      const from = engine.rowCount - 1;
      try {
        return { key: request.key, cache: engine.update(rows), from, incremental: true, inWorker: false };
      } catch {
        // The list no longer extends the engine's: rebuilt below.
      }
    }
    const fresh = new IndicatorEngine(request.params, request.main, request.sub);
    this.engine = fresh;
    this.engineKey = request.key;
    return { key: request.key, cache: fresh.reset(rows), from: 0, incremental: false, inWorker: false };
  }
}
