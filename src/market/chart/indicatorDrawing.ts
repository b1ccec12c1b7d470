// Indicator scheduling and drawing for one chart: computes the chosen overlay and panes for the
// shown list (in the worker when the list is long), clears the series when the context changed, and
// draws a result only while it still belongs to the list and context it was asked for.
import { signal, type ReadonlySignal } from '@preact/signals';
import type { Candle } from '../../core/candles/candle';
import { IndicatorComputation, indicatorContextKey } from '../indicators/indicatorComputation';
import type { IndicatorCache } from '../indicators/indicatorCache';
import type { MainOverlay, SubPane } from '../indicators/indicatorChoice';
import type { IndicatorParams } from '../indicators/indicatorParams';
import { IndicatorWorkerClient } from '../indicators/indicatorWorkerClient';
import type { ChartPanes } from './chartPanes';

export interface IndicatorRequest {
  rows: readonly Candle[];
  key: string;
  params: IndicatorParams;
  main: MainOverlay | null;
  sub: SubPane[];
  incremental: boolean;
  // Bars the panes held before this list.
  drawnCount: number;
}

export interface IndicatorDrawHost {
  // Whether a result for these rows may still be drawn (the chart runs and shows them).
  stillShown(rows: readonly Candle[]): boolean;
  // Where the drawn values came from, for a look from outside (the worker can fail silently).
  computedIn(where: 'worker' | 'screen'): void;
}

export class IndicatorDrawing {
  private readonly busyFlag = signal(false);
  // True while the worker computes.
  readonly busy: ReadonlySignal<boolean> = this.busyFlag;
  readonly indicators = signal<IndicatorCache>({});
  private readonly worker = new IndicatorWorkerClient();
  private readonly computation = new IndicatorComputation(this.worker);
  private contextKey = '';
  // The context whose outputs the series hold in full ('' while they are emptied).
  private drawn = '';

  constructor(private readonly host: IndicatorDrawHost) {}

  warm(): void {
    this.worker.warm();
  }

  // Forgets the computed state (a new key, or the chart paused).
  forget(): void {
    this.computation.forget();
  }

  pause(): void {
    this.computation.forget();
    this.worker.invalidate();
  }

  dispose(): void {
    this.worker.dispose();
  }

  draw(panes: ChartPanes, request: IndicatorRequest): void {
    const { rows, main, sub, params } = request;
    const contextKey = indicatorContextKey(request.key, params, main, sub);
    const sameKey = contextKey === this.contextKey;
    if (!request.incremental || !sameKey) {
      panes.drawIndicators(main, {}, null);
      this.drawn = '';
    }
    const drawnBefore = sameKey ? request.drawnCount : 0;
    this.contextKey = contextKey;
    const inWorker = this.computation.usesWorker(rows, sub);
    if (inWorker) this.busyFlag.value = true;
    void this.computation
      .compute(rows, { key: contextKey, params, main, sub, incremental: request.incremental && sameKey })
      .then((result) => {
        if (!result || result.key !== this.contextKey || !this.host.stillShown(rows)) return;
        // Incremental only on top of a full drawing of the same outputs: an overtaken full result
        // leaves the series empty, and the next incremental one must fill them.
        const drawIncremental =
          this.drawn === contextKey &&
          result.incremental &&
          result.from >= drawnBefore - 1 &&
          rows.length <= drawnBefore + 1;
        panes.drawIndicators(main, result.cache, drawIncremental ? result.from : null);
        this.drawn = contextKey;
        this.host.computedIn(result.inWorker ? 'worker' : 'screen');
        this.indicators.value = result.cache;
      })
      .catch(() => {})
      .finally(() => {
        if (inWorker) this.busyFlag.value = false;
      });
  }
}
