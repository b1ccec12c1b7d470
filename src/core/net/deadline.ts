// A deadline around an asynchronous task that also follows the caller's abort signal.

export const DEADLINE_MESSAGE = 'Request deadline exceeded';

// The time-out failure of withDeadline (the service client turns it into its own message).
export class DeadlineError extends Error {
  constructor() {
    super(DEADLINE_MESSAGE);
    this.name = 'TimeoutError';
  }
}

export function isAbortError(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'AbortError';
}

// The abort error for a signal: its own reason when that is an abort error, else a fresh one.
export function abortError(signal?: AbortSignal | null): Error {
  const reason: unknown = signal?.reason;
  // A DOMException from another realm is no instance of this realm's Error: look at its name.
  if (isAbortError(reason)) return reason as Error;
  return new DOMException('The operation was aborted.', 'AbortError');
}

// Runs task(innerSignal) until it settles, the deadline passes or the caller's signal aborts,
// whichever comes first. The inner signal is aborted when the deadline passes or the caller aborts,
// so the task can stop its own work; the task is not started when the caller has already aborted.
export function withDeadline<T>(
  task: (signal: AbortSignal) => Promise<T>,
  milliseconds: number,
  signal?: AbortSignal | null,
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const inner = new AbortController();
    if (signal?.aborted) {
      const error = abortError(signal);
      inner.abort(error);
      reject(error);
      return;
    }
    let settled = false;
    const settle = (outcome: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      outcome();
    };
    const fail = (error: Error) =>
      settle(() => {
        inner.abort(error);
        reject(error);
      });
    const onAbort = () => fail(abortError(signal));
    const timer = setTimeout(() => fail(new DeadlineError()), milliseconds);
    signal?.addEventListener('abort', onAbort, { once: true });

    let running: Promise<T>;
    try {
      running = task(inner.signal);
    } catch (error) {
      settle(() => reject(error));
      return;
    }
    running.then(
      (value) => settle(() => resolve(value)),
      (error: unknown) => settle(() => reject(error)),
    );
  });
}
