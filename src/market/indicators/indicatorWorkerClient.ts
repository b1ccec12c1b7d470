// The screen's side of the indicator worker. One request is in the worker and at most one waits; a
// newer submit overtakes the waiting one. When only the newest bars changed, only they are sent and
// the reply is folded into the client's own copy of the output. Anything unexpected (a time-out, a
// worker error, a malformed or failed reply) stops the worker for good: callers then compute on the
// screen's thread.
import type { Candle } from '../candles/candle';
import {
  isCacheOf,
  listLines,
  mapLines,
  spliceLine,
  type CacheName,
  type IndicatorCache,
} from './indicatorCache';
import type { MainOverlay, SubPane } from './indicatorChoice';
import { copyIndicatorParams, type IndicatorParams } from './indicatorParams';
import {
  outputNames,
  WORKER_NAME,
  WORKER_PROTOCOL,
  type IndicatorRequest,
  type ResultReply,
} from './workerProtocol';

export const WORKER_UNAVAILABLE = 'Indicator worker unavailable';
export const MISSING_PREFIX = 'Missing indicator prefix';
export const WORKER_TIMEOUT_MS = 3000;

// What the client needs of a worker; tests pass their own.
export interface WorkerPort {
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
  postMessage(message: unknown): void;
  terminate(): void;
}

export type WorkerFactory = () => WorkerPort;

export function platformWorkerFactory(): WorkerFactory | null {
  if (typeof Worker === 'undefined') return null;
  // Written out in full so that the bundler builds the worker as its own chunk.
  return () =>
    new Worker(new URL('./indicatorWorker.ts', import.meta.url), { type: 'module', name: WORKER_NAME });
}

export interface SubmitOptions {
  key: string;
  params: IndicatorParams;
  main: MainOverlay | null;
  sub: readonly SubPane[];
  incremental: boolean;
}

export interface Cancelled {
  cancelled: true;
}

export type SubmitOutcome = ResultReply | Cancelled;

// A reply as received: any of its fields may be missing or of another type.
type LooseReply = { [Field in keyof ResultReply]?: unknown };

const CANCELLED: Cancelled = Object.freeze({ cancelled: true });

export function isCancelled(outcome: SubmitOutcome): outcome is Cancelled {
  return 'cancelled' in outcome;
}

// What the worker holds after a request: its key, row count, first and last time and outputs.
interface Context {
  key: string;
  count: number;
  first: number;
  last: number;
  names: ReadonlySet<CacheName>;
}

interface Pending {
  message: IndicatorRequest;
  after: Context;
  settled: boolean;
  resolve: (outcome: SubmitOutcome) => void;
  reject: (error: Error) => void;
}

export class IndicatorWorkerClient {
  private readonly factory: WorkerFactory | null;
  private worker: WorkerPort | null = null;
  private failed = false;
  private disposed = false;
  private nextId = 1;
  private running: Pending | null = null;
  private waiting: Pending | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private context: Context | null = null;
  private output: IndicatorCache | null = null;

  constructor(factory: WorkerFactory | null = platformWorkerFactory()) {
    this.factory = factory;
  }

  get available(): boolean {
    return this.factory !== null && !this.failed && !this.disposed;
  }

  warm(): void {
    if (this.worker || !this.available || !this.factory) return;
    try {
      const worker = this.factory();
      worker.onmessage = (event) => this.receive(event.data);
      worker.onerror = () => this.fail();
      worker.onmessageerror = () => this.fail();
      this.worker = worker;
    } catch {
      this.fail();
    }
  }

  // A result's `cache` is the client's own copy of the output: a later result may change its lines in
  // place (their buffers are reused while they have room).
  submit(rows: readonly Candle[], options: SubmitOptions): Promise<SubmitOutcome> {
    this.warm();
    if (!this.worker || !this.available) return Promise.reject(new Error(WORKER_UNAVAILABLE));
    return new Promise<SubmitOutcome>((resolve, reject) => {
      const pending: Pending = { ...this.prepare(rows, options), settled: false, resolve, reject };
      if (this.running) {
        if (this.waiting) this.settle(this.waiting, CANCELLED);
        this.waiting = pending;
      } else this.send(pending);
    });
  }

  // Running and waiting requests resolve as cancelled; a running one still completes in the worker,
  // so the next request waits for it.
  invalidate(): void {
    if (this.running) this.settle(this.running, CANCELLED);
    if (this.waiting) this.settle(this.waiting, CANCELLED);
    this.waiting = null;
  }

  dispose(): void {
    this.invalidate();
    this.disposed = true;
    this.stop();
    this.running = null;
    this.context = null;
    this.output = null;
  }

  private prepare(rows: readonly Candle[], options: SubmitOptions): Pick<Pending, 'message' | 'after'> {
    const reference = this.running?.after ?? this.context;
    const first = rows[0]?.time as number;
    const last = rows[rows.length - 1]?.time as number;
    const id = this.nextId;
    this.nextId += 1;
    if (
      options.incremental &&
      reference &&
      reference.key === options.key &&
      rows.length >= reference.count &&
      first === reference.first &&
      rows[reference.count - 1]?.time === reference.last
    ) {
      const from = reference.count - 1;
      return {
        message: {
          protocol: WORKER_PROTOCOL,
          id,
          key: options.key,
          from,
          incremental: true,
          rows: rows.slice(from),
        },
        after: { key: options.key, count: rows.length, first, last, names: reference.names },
      };
    }
    return {
      message: {
        protocol: WORKER_PROTOCOL,
        id,
        key: options.key,
        from: 0,
        incremental: false,
        rows: rows.slice(),
        params: copyIndicatorParams(options.params),
        main: options.main,
        sub: [...options.sub],
      },
      after: {
        key: options.key,
        count: rows.length,
        first,
        last,
        names: outputNames(options.main, options.sub),
      },
    };
  }

  private send(pending: Pending): void {
    this.running = pending;
    this.timer = setTimeout(() => this.fail(), WORKER_TIMEOUT_MS);
    try {
      this.worker?.postMessage(pending.message);
    } catch {
      this.fail();
    }
  }

  private receive(data: unknown): void {
    const reply = (data !== null && typeof data === 'object' ? data : {}) as LooseReply;
    if (reply.type === 'ready') {
      if (reply.protocol !== WORKER_PROTOCOL) this.fail();
      return;
    }
    const running = this.running;
    if (!running || reply.id !== running.message.id) return;
    const folded = this.fold(reply, running);
    if (folded === null || folded instanceof Error) {
      this.fail(folded ?? undefined);
      return;
    }
    this.clearTimer();
    this.running = null;
    this.context = running.after;
    this.settle(running, { ...(reply as ResultReply), cache: folded });
    const waiting = this.waiting;
    this.waiting = null;
    if (waiting) this.send(waiting);
  }

  // The client's copy of the output with the reply's lines in place; null for a reply that does not
  // answer the request, an error when the copy lacks the rows before the reply's.
  private fold(reply: LooseReply, running: Pending): IndicatorCache | Error | null {
    const { message, after } = running;
    if (
      reply.type !== 'result' ||
      reply.protocol !== WORKER_PROTOCOL ||
      reply.key !== message.key ||
      reply.from !== message.from ||
      reply.count !== after.count ||
      reply.first !== after.first ||
      reply.last !== after.last ||
      !isCacheOf(reply.cache, after.names)
    ) {
      return null;
    }
    const sent = after.count - message.from;
    if (!listLines(reply.cache).every((line) => line.length === sent)) return null;
    if (message.from === 0) {
      this.output = reply.cache;
      return reply.cache;
    }
    const own = this.output;
    const prefixed = own !== null && isCacheOf(own, after.names);
    if (!prefixed || !listLines(own).every((line) => line.length >= message.from)) {
      return new Error(MISSING_PREFIX);
    }
    const tails = listLines(reply.cache);
    let index = 0;
    this.output = mapLines(own, (line) => {
      const tail = tails[index] as Float64Array;
      index += 1;
      return spliceLine(line, message.from, tail);
    });
    return this.output;
  }

  private settle(pending: Pending, outcome: SubmitOutcome | Error): void {
    if (pending.settled) return;
    pending.settled = true;
    if (outcome instanceof Error) pending.reject(outcome);
    else pending.resolve(outcome);
  }

  private fail(reason?: Error): void {
    this.failed = true;
    this.stop();
    const unavailable = new Error(WORKER_UNAVAILABLE);
    if (this.running) this.settle(this.running, reason ?? unavailable);
    if (this.waiting) this.settle(this.waiting, unavailable);
    this.running = null;
    this.waiting = null;
    this.context = null;
    this.output = null;
  }

  private stop(): void {
    this.clearTimer();
    this.worker?.terminate();
    this.worker = null;
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
