// Recovery of an analyze or ask request whose connection broke: the service keeps working on a
// request it has received, so a broken stream, a gateway error or a time-out is followed by polling
// the request's receipt until the stored result arrives, the service gives up, or time runs out.
// The request settles exactly once; a session change or the caller's abort cancels it silently.
import { listen } from '../core/appEvents';
import { ServiceError } from '../core/api/serviceError';
import { RECOVERY_TIMEOUT_MESSAGE, silentCancellation, statusOf } from './interpretationErrors';

export const RECOVERY_LIMIT_MS = 270_000;
// After a primary failure, polls that never heard "pending" give up this long after it.
export const PRIMARY_FAILURE_GRACE_MS = 12_000;
const POLL_BASE_MS = 2_000;
const POLL_MAX_MS = 15_000;
// Behind a gateway these mean "the service may still be working on it".
const RECOVERABLE_STATUSES = new Set([502, 504]);

export interface Timers {
  setTimeout(callback: () => void, milliseconds: number): unknown;
  clearTimeout(handle: unknown): void;
}

type Listenable = Pick<EventTarget, 'addEventListener' | 'removeEventListener'>;

// The page around a recovering request; the real window, document and timers outside tests.
export interface RecoveryEnvironment {
  window: Listenable;
  document: Listenable & { readonly visibilityState: DocumentVisibilityState };
  timers: Timers;
  now(): number;
  sessionGeneration(): number;
}

export interface RecoveringRequest {
  // The session generation the request belongs to.
  generation: number;
  // The caller's signal.
  signal?: AbortSignal;
  // Starts the primary request; it must stop when the signal aborts.
  primary(signal: AbortSignal): Promise<unknown>;
  // Reads the request's receipt once.
  poll(signal: AbortSignal): Promise<unknown>;
}

// 2 s while polls succeed, then 4, 8 and 15 s as failures accumulate.
export function pollDelay(failures: number): number {
  return Math.min(POLL_MAX_MS, POLL_BASE_MS * 2 ** Math.min(failures, 3));
}

// A failure with a status the service meant (other than a gateway's) is final; anything else (a
// gateway error, a time-out, a broken or result-less stream, a transport failure) may be recovered.
function isFinal(error: unknown): boolean {
  return (
    error instanceof ServiceError && error.status !== undefined && !RECOVERABLE_STATUSES.has(error.status)
  );
}

function receiptOf(value: unknown): { state?: unknown; result?: unknown } {
  return value !== null && typeof value === 'object' ? value : {};
}

class Recovery {
  private settled = false;
  private startedAt = 0;
  private deadlinePassed = false;
  private primaryFailure: { error: unknown; at: number } | null = null;
  private lastPollPending = false;
  private pollFailures = 0;
  private polling = false;
  private pollTimer: unknown = null;
  private deadlineTimer: unknown = null;
  private readonly primaryAbort = new AbortController();
  private readonly pollAbort = new AbortController();
  private readonly removers: Array<() => void> = [];
  private outcome: { resolve(value: unknown): void; reject(error: unknown): void } | null = null;

  constructor(
    private readonly job: RecoveringRequest,
    private readonly env: RecoveryEnvironment,
  ) {}

  run(): Promise<unknown> {
    return new Promise((resolve, reject) => {
      this.outcome = { resolve, reject };
      const { signal } = this.job;
      if (signal?.aborted) return this.cancel();
      this.startedAt = this.env.now();
      const pollNow = () => this.pollNow();
      if (signal) this.removers.push(listen(signal, 'abort', () => this.cancel()));
      this.removers.push(
        listen(this.env.document, 'visibilitychange', pollNow),
        listen(this.env.window, 'pageshow', pollNow),
        listen(this.env.window, 'online', pollNow),
      );
      this.deadlineTimer = this.env.timers.setTimeout(() => {
        this.deadlineTimer = null;
        this.deadlinePassed = true;
        this.pollNow();
      }, RECOVERY_LIMIT_MS);
      this.startPrimary();
    });
  }

  private startPrimary(): void {
    let primary: Promise<unknown>;
    try {
      primary = this.job.primary(this.primaryAbort.signal);
    } catch (error) {
      primary = Promise.reject(error);
    }
    primary.then(
      (value) => {
        if (this.env.sessionGeneration() !== this.job.generation) this.cancel();
        else this.finish(value);
      },
      (error: unknown) => this.primaryFailed(error),
    );
  }

  private primaryFailed(error: unknown): void {
    // Also the primary's own end after this request settled (or the caller aborted) and stopped it.
    if (this.settled) return;
    if (isFinal(error)) return this.fail(error);
    this.primaryFailure = { error, at: this.env.now() };
    this.pollNow();
  }

  // Polls now unless one is running or the window is hidden (showing it again brings a poll).
  private pollNow(): void {
    if (this.settled || this.polling || this.env.document.visibilityState === 'hidden') return;
    this.clearPollTimer();
    void this.poll();
  }

  private async poll(): Promise<void> {
    this.polling = true;
    let receipt: unknown;
    let failure: { error: unknown } | null = null;
    try {
      receipt = await this.job.poll(this.pollAbort.signal);
    } catch (error) {
      failure = { error };
    }
    this.polling = false;
    if (this.settled) return;
    if (this.env.sessionGeneration() !== this.job.generation) return this.cancel();
    const ended = failure ? this.pollFailed(failure.error) : this.receiptRead(receipt);
    if (!ended) this.afterPoll();
  }

  // True when the receipt settled the request.
  private receiptRead(value: unknown): boolean {
    const { state, result } = receiptOf(value);
    if (state === 'completed' && result !== null && result !== undefined) {
      this.finish(result);
      return true;
    }
    if (state === 'failed' && this.primaryFailure) {
      this.fail(this.primaryFailure.error);
      return true;
    }
    // Any state the client does not know counts as "not pending".
    this.lastPollPending = state === 'pending';
    return false;
  }

  // True when the failed poll settled the request.
  private pollFailed(error: unknown): boolean {
    const status = statusOf(error);
    if (status === 401 || status === 403) {
      this.fail(error);
      return true;
    }
    if (status === 404 && this.primaryFailure) {
      this.fail(this.primaryFailure.error);
      return true;
    }
    this.pollFailures += 1;
    return false;
  }

  private afterPoll(): void {
    const now = this.env.now();
    // The timer stands in for the clock when the clock went backwards.
    if (this.deadlinePassed || now - this.startedAt >= RECOVERY_LIMIT_MS) {
      return this.fail(this.primaryFailure?.error ?? new ServiceError(RECOVERY_TIMEOUT_MESSAGE));
    }
    const failure = this.primaryFailure;
    if (failure && !this.lastPollPending && now - failure.at >= PRIMARY_FAILURE_GRACE_MS) {
      return this.fail(failure.error);
    }
    this.pollTimer = this.env.timers.setTimeout(() => {
      this.pollTimer = null;
      this.pollNow();
    }, pollDelay(this.pollFailures));
  }

  private clearPollTimer(): void {
    if (this.pollTimer !== null) this.env.timers.clearTimeout(this.pollTimer);
    this.pollTimer = null;
  }

  private finish(value: unknown): void {
    this.settle(() => this.outcome?.resolve(value));
  }

  private fail(error: unknown): void {
    this.settle(() => this.outcome?.reject(error));
  }

  private cancel(): void {
    this.settle(() => this.outcome?.reject(silentCancellation(this.job.signal)));
  }

  // Every way out: timers, listeners and whatever still runs (the primary stream, a poll) end here.
  private settle(deliver: () => void): void {
    if (this.settled) return;
    this.settled = true;
    this.clearPollTimer();
    if (this.deadlineTimer !== null) this.env.timers.clearTimeout(this.deadlineTimer);
    this.deadlineTimer = null;
    for (const remove of this.removers.splice(0)) remove();
    this.primaryAbort.abort();
    this.pollAbort.abort();
    deliver();
  }
}

// The raw result of the primary request or of a completed receipt; the caller validates it.
export function recoverRequest(job: RecoveringRequest, env: RecoveryEnvironment): Promise<unknown> {
  return new Recovery(job, env).run();
}
