// The reload record: the view to come back to after the page reloads itself (session storage).
import { isContractSymbol } from './routes';

export const RELOAD_KEY = 'qv-view-reload-v1';
const MAX_AGE_MS = 60_000;

export interface CapturedContext {
  tab?: unknown;
  scrollY?: unknown;
  [field: string]: unknown;
}

export interface ReloadRecord {
  symbol: string;
  owner: string;
  at: number;
  context?: CapturedContext;
}

export interface InitialView {
  symbol: string;
  context: CapturedContext | null;
}

const DEFAULT_VIEW: InitialView = { symbol: 'BTCUSDT', context: null };

function sessionStore(): Storage | null {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

// The record counts only when it is fresh, written for this owner and met on a reload.
export function acceptReloadRecord(
  raw: string | null,
  now: number,
  navigationType: string,
  owner: string | null,
): InitialView {
  if (raw === null || navigationType !== 'reload') return DEFAULT_VIEW;
  let record: unknown;
  try {
    record = JSON.parse(raw);
  } catch {
    return DEFAULT_VIEW;
  }
  if (record === null || typeof record !== 'object') return DEFAULT_VIEW;
  const { symbol, owner: writtenBy, at, context } = record as Record<string, unknown>;
  if (typeof at !== 'number' || !Number.isFinite(at) || now < at || now - at >= MAX_AGE_MS)
    return DEFAULT_VIEW;
  if (typeof writtenBy !== 'string' || writtenBy !== owner) return DEFAULT_VIEW;
  if (!isContractSymbol(symbol)) return DEFAULT_VIEW;
  const captured = context !== null && typeof context === 'object' ? (context as CapturedContext) : null;
  return { symbol, context: captured };
}

export function navigationType(): string {
  try {
    const entry = performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming | undefined;
    return entry?.type ?? 'navigate';
  } catch {
    return 'navigate';
  }
}

// Read once at start-up; the record is removed whatever it held.
export function takeReloadRecord(owner: string | null, now = Date.now()): InitialView {
  const store = sessionStore();
  if (!store) return DEFAULT_VIEW;
  let raw: string | null = null;
  try {
    raw = store.getItem(RELOAD_KEY);
    store.removeItem(RELOAD_KEY);
  } catch {
    return DEFAULT_VIEW;
  }
  return acceptReloadRecord(raw, now, navigationType(), owner);
}

export function writeReloadRecord(record: ReloadRecord): void {
  try {
    sessionStore()?.setItem(RELOAD_KEY, JSON.stringify(record));
  } catch {
    /* a full or missing store only loses the view to come back to */
  }
}
