// Idle-time scheduling: work that can wait runs when the page has nothing else to do.

type IdleWindow = Window & {
  requestIdleCallback?: (callback: () => void, options?: { timeout: number }) => number;
  cancelIdleCallback?: (handle: number) => void;
};

// Calls `callback` at an idle moment (at the latest after `timeoutMs`), or after `fallbackMs` where
// the web view has no idle callbacks. Answers a cancel function.
export function whenIdle(callback: () => void, timeoutMs: number, fallbackMs: number): () => void {
  const idle = window as IdleWindow;
  if (typeof idle.requestIdleCallback === 'function') {
    const handle = idle.requestIdleCallback(callback, { timeout: timeoutMs });
    return () => idle.cancelIdleCallback?.(handle);
  }
  const timer = setTimeout(callback, fallbackMs);
  return () => clearTimeout(timer);
}

export function idleMoment(timeoutMs: number, fallbackMs: number): Promise<void> {
  return new Promise((resolve) => whenIdle(resolve, timeoutMs, fallbackMs));
}

export type Schedule = (run: () => void) => () => void;

export interface IdleRun {
  work: Promise<void>;
  cancel(): void;
}

const defaultSchedule: Schedule = (run) => whenIdle(run, 2000, 80);

// Runs the tasks one by one, each after the schedule fires; stops at cancel or once `valid` turns
// false. A failing task does not stop the others.
export function runWhenIdle(
  tasks: ReadonlyArray<() => unknown>,
  { valid = () => true, schedule = defaultSchedule }: { valid?: () => boolean; schedule?: Schedule } = {},
): IdleRun {
  let cancelled = false;
  let cancelWait: (() => void) | null = null;
  let wake: (() => void) | null = null;
  const proceed = () => !cancelled && valid();
  const work = (async () => {
    for (const task of tasks) {
      if (!proceed()) return;
      await new Promise<void>((resolve) => {
        wake = resolve;
        cancelWait = schedule(resolve);
      });
      cancelWait = null;
      wake = null;
      if (!proceed()) return;
      try {
        await task();
      } catch {
        // Idle work is optional: one failure must not hold back the rest.
      }
    }
  })();
  return {
    work,
    cancel() {
      cancelled = true;
      (cancelWait as (() => void) | null)?.();
      (wake as (() => void) | null)?.();
    },
  };
}
