// The screen-independent candle loader: one shared network load per key, memory and stored
// snapshots so that a chart draws at once, idle-time persistence and background prefetch that
// always gives way to what the user is waiting for.
import { translate } from '../../core/language/language';
import { isAbortError } from '../../core/net/deadline';
import {
  freezeSnapshot,
  INVALID_LIST_MESSAGE,
  isFreshSnapshot,
  isValidCandleList,
  isValidSnapshotKey,
  candleKey,
  type Candle,
  type CandleSnapshot,
} from './candle';
import { fetchKlines, type FetchOptions } from './fetchKlines';
import { MAIN_INTERVALS } from '../../core/candles/intervals';
import { LEGACY_KEY, migrateLegacySnapshots } from './legacySnapshots';
import { SingleFlight } from './singleFlight';
import { SnapshotMemory } from './snapshotMemory';
import { idleMoment } from './runWhenIdle';

export const WRITE_QUEUE_LIMIT = 12;
export const PREFETCH_FRESH_MS = 45_000;

// The service answered, but not with a valid candle list.
export class InvalidCandlesError extends Error {
  constructor() {
    super(translate(INVALID_LIST_MESSAGE));
    this.name = 'InvalidCandlesError';
  }
}

export type LoadPriority = 'high' | 'low' | 'auto' | 'background';

export interface LoadOptions {
  background?: boolean;
  priority?: LoadPriority;
  signal?: AbortSignal;
}

export interface PrefetchOptions {
  interval?: string;
  periods?: readonly string[];
  canContinue?: () => boolean;
}

export interface LoaderDeps {
  fetch(symbol: string, interval: string, options: FetchOptions): Promise<unknown>;
  persist(key: string, snapshot: CandleSnapshot): Promise<boolean>;
  readPersisted(key: string): Promise<CandleSnapshot | null>;
  now(): number;
  // Resolves at an idle moment: the wait with its time-out and the timer used without idle callbacks.
  idle(timeoutMs: number, fallbackMs: number): Promise<void>;
  isHidden(): boolean;
  legacyStorage(): Storage | null;
}

interface PrefetchJob {
  symbol: string;
  controller: AbortController;
  canContinue: () => boolean;
  promise: Promise<void>;
}

export class CandleLoader {
  private readonly memory: SnapshotMemory;
  private readonly flights = new SingleFlight<readonly Candle[]>();
  private readonly reads = new Map<string, Promise<CandleSnapshot | undefined>>();
  private readonly writeQueue = new Map<string, CandleSnapshot>();
  private draining = false;
  private prefetchJob: PrefetchJob | null = null;
  private foregroundLoads = 0;
  private foregroundWaiters = new Set<() => void>();
  private migration: Promise<boolean> | null = null;
  private drained: Promise<void> = Promise.resolve();

  constructor(private readonly deps: LoaderDeps) {
    this.memory = new SnapshotMemory(() => deps.now());
  }

  async loadCandles(symbol: string, interval: string, options: LoadOptions = {}): Promise<readonly Candle[]> {
    const { background = false, priority, signal } = options;
    const foreground = !(background || priority === 'background' || priority === 'low');
    if (foreground) {
      this.cancelPrefetch();
      this.foregroundLoads += 1;
    }
    const key = candleKey(symbol, interval);
    try {
      return await this.flights.run(
        key,
        async (jobSignal) => {
          const answer = await this.deps.fetch(symbol, interval, {
            signal: jobSignal,
            background: !foreground,
            priority: foreground ? 'high' : 'low',
          });
          if (!isValidCandleList(answer)) throw new InvalidCandlesError();
          const snapshot = freezeSnapshot(this.deps.now(), answer);
          this.memory.put(key, snapshot);
          this.queueSnapshotWrite(key, snapshot);
          return snapshot.rows;
        },
        signal,
      );
    } finally {
      if (foreground) this.foregroundSettled();
    }
  }

  peekSnapshot(key: string): CandleSnapshot | undefined {
    return isValidSnapshotKey(key) ? this.memory.get(key) : undefined;
  }

  readSnapshot(key: string): Promise<CandleSnapshot | undefined> {
    if (!isValidSnapshotKey(key)) return Promise.resolve(undefined);
    const held = this.memory.get(key);
    if (held) return Promise.resolve(held);
    const running = this.reads.get(key);
    if (running) return running;
    const read = this.readThrough(key).finally(() => this.reads.delete(key));
    this.reads.set(key, read);
    return read;
  }

  private async readThrough(key: string): Promise<CandleSnapshot | undefined> {
    try {
      let stored = await this.deps.readPersisted(key);
      if (!stored) {
        await this.migrateLegacyOnce();
        const migrated = this.memory.get(key);
        if (migrated) return migrated;
        stored = await this.deps.readPersisted(key);
      }
      if (stored) this.memory.put(key, stored);
    } catch {
      // A failing store only costs the cached value.
    }
    return this.memory.get(key);
  }

  private migrateLegacyOnce(): Promise<boolean> {
    this.migration ??= migrateLegacySnapshots({
      storage: () => this.deps.legacyStorage(),
      idle: () => this.deps.idle(500, 40),
      now: () => this.deps.now(),
      write: (key, snapshot) => this.writeSnapshot(key, snapshot),
    }).catch(() => false);
    return this.migration;
  }

  // Puts a snapshot into memory and the stores; true when the stores hold it.
  async writeSnapshot(key: string, snapshot: CandleSnapshot): Promise<boolean> {
    if (!isValidSnapshotKey(key) || !isFreshSnapshot(snapshot, this.deps.now())) return false;
    const frozen = freezeSnapshot(snapshot.at, snapshot.rows);
    this.memory.put(key, frozen);
    try {
      return await this.deps.persist(key, frozen);
    } catch {
      return false;
    }
  }

  queueSnapshotWrite(key: string, snapshot: CandleSnapshot): void {
    if (!isValidSnapshotKey(key) || !isFreshSnapshot(snapshot, this.deps.now())) return;
    this.writeQueue.delete(key);
    this.writeQueue.set(key, snapshot);
    while (this.writeQueue.size > WRITE_QUEUE_LIMIT) {
      this.writeQueue.delete(this.writeQueue.keys().next().value as string);
    }
    if (!this.draining) void this.drainWrites();
  }

  // Settles once every queued write has been attempted (for callers that must know, like tests).
  whenWritesDrained(): Promise<void> {
    return this.drained;
  }

  private drainWrites(): Promise<void> {
    this.draining = true;
    this.drained = (async () => {
      try {
        while (this.writeQueue.size > 0) {
          await this.deps.idle(1800, 50);
          const next = this.writeQueue.entries().next().value;
          if (!next) break;
          const [key, snapshot] = next;
          this.writeQueue.delete(key);
          await this.writeSnapshot(key, snapshot);
        }
      } finally {
        this.draining = false;
      }
    })();
    return this.drained;
  }

  prefetchIntervals(symbol: string, options: PrefetchOptions = {}): Promise<void> {
    const { interval = '15m', periods, canContinue = () => true } = options;
    const running = this.prefetchJob;
    if (running && running.symbol === symbol && !running.controller.signal.aborted) {
      running.canContinue = canContinue;
      return running.promise;
    }
    running?.controller.abort();
    const list = [...new Set(periods ?? [interval, ...MAIN_INTERVALS])];
    const job: PrefetchJob = {
      symbol,
      controller: new AbortController(),
      canContinue,
      promise: Promise.resolve(),
    };
    this.prefetchJob = job;
    job.promise = this.runPrefetch(job, list);
    return job.promise;
  }

  private async runPrefetch(job: PrefetchJob, intervals: readonly string[]): Promise<void> {
    const signal = job.controller.signal;
    const stopped = () => signal.aborted || !job.canContinue();
    try {
      for (const interval of intervals) {
        if (this.foregroundLoads > 0) await this.foregroundQuiet(signal);
        if (stopped() || this.deps.isHidden()) break;
        const key = candleKey(job.symbol, interval);
        const snapshot = await this.readSnapshot(key);
        if (stopped()) break;
        if (snapshot && this.deps.now() - snapshot.at < PREFETCH_FRESH_MS) continue;
        try {
          await this.loadCandles(job.symbol, interval, { background: true, signal });
        } catch (error) {
          // Background loads are best effort; an abort ends the job at the next check.
          if (!isAbortError(error)) continue;
        }
      }
    } finally {
      if (this.prefetchJob === job) this.prefetchJob = null;
    }
  }

  cancelPrefetch(): void {
    this.prefetchJob?.controller.abort();
  }

  private foregroundQuiet(signal: AbortSignal): Promise<void> {
    return new Promise((resolve) => {
      const release = () => {
        this.foregroundWaiters.delete(release);
        signal.removeEventListener('abort', release);
        resolve();
      };
      this.foregroundWaiters.add(release);
      signal.addEventListener('abort', release, { once: true });
    });
  }

  private foregroundSettled(): void {
    this.foregroundLoads -= 1;
    if (this.foregroundLoads > 0) return;
    for (const release of [...this.foregroundWaiters]) release();
  }
}

export function createCandleLoader(
  deps: Partial<LoaderDeps> & Pick<LoaderDeps, 'persist' | 'readPersisted'>,
): CandleLoader {
  return new CandleLoader({
    fetch: fetchKlines,
    now: () => Date.now(),
    idle: idleMoment,
    isHidden: () => typeof document !== 'undefined' && document.visibilityState === 'hidden',
    legacyStorage: () => {
      try {
        return window.localStorage;
      } catch {
        return null;
      }
    },
    ...deps,
  });
}

export { LEGACY_KEY };
