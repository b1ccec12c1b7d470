// One source of a screen that refreshes on its own (a news list, the fear gauge): at most one load
// at a time, a back-off after failures (10 s, doubling to 5 minutes) and no automatic load at all
// after five failures in a row, until the user forces one.
import { signal, type Signal } from '@preact/signals';

export interface SourceState {
  loading: boolean;
  error: boolean;
  failures: number;
  retryAt: number; // ms; no automatic load before
}

export const MAX_AUTOMATIC_FAILURES = 5;
const FIRST_DELAY_MS = 10_000;
const MAX_DELAY_MS = 300_000;

export const IDLE_SOURCE: SourceState = Object.freeze({
  loading: false,
  error: false,
  failures: 0,
  retryAt: 0,
});

export function retryDelay(failures: number): number {
  return Math.min(MAX_DELAY_MS, FIRST_DELAY_MS * 2 ** Math.max(0, failures - 1));
}

export class SourceLoader<T> {
  readonly state: Signal<SourceState> = signal(IDLE_SOURCE);

  constructor(
    private readonly read: () => Promise<T>,
    private readonly accept: (value: T) => void,
    private readonly now: () => number = () => Date.now(),
  ) {}

  // Answers whether a load ran. Every failure counts, a read refused by a retry gate too.
  async load(force = false): Promise<boolean> {
    const before = this.state.value;
    if (before.loading) return false;
    if (!force && (before.failures >= MAX_AUTOMATIC_FAILURES || this.now() < before.retryAt)) return false;
    const failures = force ? 0 : before.failures;
    this.state.value = { ...before, failures, loading: true };
    try {
      const value = await this.read();
      this.accept(value);
      this.state.value = IDLE_SOURCE;
    } catch {
      const count = failures + 1;
      this.state.value = {
        loading: false,
        error: true,
        failures: count,
        retryAt: this.now() + retryDelay(count),
      };
    }
    return true;
  }
}
