// Per-key failure back-off so that a failing endpoint is not asked again at once: 5 s after the
// first failure, doubling to 60 s, and at least the wait a 429 answer asked for.
import { isAbortError } from '../net/deadline';

export interface GateRow {
  count: number;
  until: number;
  error: unknown;
}

const MAX_COUNT = 6;
const MAX_BASE_MS = 60_000;
const STEP_MS = 2_500;
const JITTER = 0.15;
const DEFAULT_RETRY_AFTER_S = 60;
export const GATE_ROWS = 128;

function statusOf(error: unknown): number | undefined {
  if (error === null || typeof error !== 'object') return undefined;
  const status = (error as { status?: unknown }).status;
  return typeof status === 'number' ? status : undefined;
}

function retryAfterOf(error: unknown): number {
  const value = (error as { retryAfter?: unknown }).retryAfter;
  return typeof value === 'number' && Number.isFinite(value) ? value : DEFAULT_RETRY_AFTER_S;
}

export class RetryGate {
  // Insertion order is age order: the first row is the oldest.
  private readonly rows = new Map<string, GateRow>();

  constructor(private readonly random: () => number = () => Math.random()) {}

  // The error of the last failure while its back-off runs, else undefined.
  blocked(key: string): unknown {
    const row = this.rows.get(key);
    return row !== undefined && Date.now() < row.until ? row.error : undefined;
  }

  success(key: string): void {
    this.rows.delete(key);
  }

  fail(key: string, error: unknown): void {
    if (isAbortError(error)) return;
    const status = statusOf(error);
    // A refusal (4xx other than 429) says nothing about the endpoint's health.
    if (status !== undefined && status !== 429 && status < 500) return;
    const count = Math.min(MAX_COUNT, (this.rows.get(key)?.count ?? 0) + 1);
    let wait = Math.min(MAX_BASE_MS, STEP_MS * 2 ** count);
    if (status === 429) wait = Math.max(wait, 1_000, retryAfterOf(error) * 1_000);
    wait *= 1 + this.random() * JITTER;
    this.rows.delete(key);
    this.rows.set(key, { count, until: Date.now() + wait, error });
    while (this.rows.size > GATE_ROWS) {
      const oldest = this.rows.keys().next().value;
      if (oldest === undefined) break;
      this.rows.delete(oldest);
    }
  }

  clear(predicate: (key: string) => boolean = () => true): void {
    for (const key of [...this.rows.keys()]) if (predicate(key)) this.rows.delete(key);
  }
}
