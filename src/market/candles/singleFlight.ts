// Keyed request sharing: callers of the same key while a job runs share it, and the job is aborted
// only when every caller has given up.

export const SHARED_ABORT_MESSAGE = 'Request aborted';

export function requestAbortedError(): Error {
  return new DOMException(SHARED_ABORT_MESSAGE, 'AbortError');
}

interface Flight<T> {
  controller: AbortController;
  promise: Promise<T>;
  readers: number;
  settled: boolean;
}

export class SingleFlight<T> {
  private readonly flights = new Map<string, Flight<T>>();

  run(key: string, job: (signal: AbortSignal) => Promise<T>, callerSignal?: AbortSignal): Promise<T> {
    if (callerSignal?.aborted) return Promise.reject(requestAbortedError());
    let flight = this.flights.get(key);
    if (!flight || flight.controller.signal.aborted) flight = this.start(key, job);
    return this.read(key, flight, callerSignal);
  }

  // Whether a job for the key is running (for callers that want to know, not to share).
  has(key: string): boolean {
    return this.flights.has(key);
  }

  private start(key: string, job: (signal: AbortSignal) => Promise<T>): Flight<T> {
    const controller = new AbortController();
    // The job starts on the next microtask, so a caller that gives up at once costs no request.
    const promise = Promise.resolve().then(() => {
      if (controller.signal.aborted) throw requestAbortedError();
      return job(controller.signal);
    });
    const flight: Flight<T> = { controller, promise, readers: 0, settled: false };
    const settle = () => {
      flight.settled = true;
      if (this.flights.get(key) === flight) this.flights.delete(key);
    };
    promise.then(settle, settle);
    this.flights.set(key, flight);
    return flight;
  }

  private read(key: string, flight: Flight<T>, callerSignal?: AbortSignal): Promise<T> {
    flight.readers += 1;
    return new Promise<T>((resolve, reject) => {
      let left = false;
      const leave = () => {
        if (left) return false;
        left = true;
        flight.readers -= 1;
        callerSignal?.removeEventListener('abort', onAbort);
        return true;
      };
      const onAbort = () => {
        if (!leave()) return;
        if (flight.readers === 0 && !flight.settled) {
          flight.controller.abort(requestAbortedError());
          if (this.flights.get(key) === flight) this.flights.delete(key);
        }
        reject(requestAbortedError());
      };
      callerSignal?.addEventListener('abort', onAbort, { once: true });
      flight.promise.then(
        (value) => {
          if (leave()) resolve(value);
        },
        (error: unknown) => {
          if (leave()) reject(error);
        },
      );
    });
  }
}
