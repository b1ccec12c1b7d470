// Work the shell starts ahead of the user: the candle load of the interpretation view before it is
// shown, a screen's module on the way to it, and the idle prefetch of the next screens while the
// user rests on home. Each piece stops as soon as the owner, the page's visibility, the network or
// the shown tab no longer make it worth doing.
import { currentToken, ownerEmail } from '../session/session';
import { loadModule } from './lazyScreen';
import type { Tab } from './routes';
import type { ShellServices } from './shellServices';
import { fallbackHasContract } from './symbolFallbacks';

const WARM_FRESH_MS = 45_000;

export interface WarmupContext {
  services: ShellServices;
  alive(): boolean;
  signedIn(): boolean;
  tab(): Tab;
  symbol(): string;
  interval(): string;
}

export interface Warmup {
  // Starts a foreground candle load for the interpretation view unless a fresh one is there.
  warmCandles(symbol: string): void;
  // What is worth starting on the way to `tab`.
  warm(tab: Tab): void;
  startPrefetch(): void;
  cancelPrefetch(): void;
  stop(): void;
}

export function pageVisible(): boolean {
  return document.visibilityState !== 'hidden';
}

export function createWarmup(context: WarmupContext): Warmup {
  const { services } = context;
  let running: { key: string; controller: AbortController } | null = null;
  let prefetchCancel: (() => void) | null = null;

  function warmCandles(symbol: string): void {
    const { loadCandles, candleSnapshotAge } = services;
    if (!loadCandles) return;
    const interval = context.interval();
    const key = `${symbol}:${interval}`;
    if (running && running.key === key && !running.controller.signal.aborted) return;
    running?.controller.abort();
    running = null;
    const age = candleSnapshotAge?.(key);
    if (typeof age === 'number' && age < WARM_FRESH_MS) return;
    const controller = new AbortController();
    running = { key, controller };
    loadCandles(symbol, interval, controller.signal).catch(() => {});
  }

  function warm(tab: Tab): void {
    if (!context.signedIn() || !pageVisible()) return;
    if (tab === 'market') void loadModule('market', services.screens.market).catch(() => {});
    if (tab === 'smart') void services.smartPrefetch?.('high').catch(() => {});
    if (tab === 'ai') warmCandles(context.symbol());
  }

  function cancelPrefetch(): void {
    prefetchCancel?.();
    prefetchCancel = null;
  }

  function startPrefetch(): void {
    cancelPrefetch();
    const owner = sessionOwner();
    let cancelled = false;
    const valid = () =>
      !cancelled &&
      context.alive() &&
      context.signedIn() &&
      sessionOwner() === owner &&
      pageVisible() &&
      navigator.onLine &&
      context.tab() === 'home';
    services.startDashboard?.();
    void services.loadHomeInsights?.().catch(() => {});
    const budget = services.networkBudget?.() ?? { pages: ['market', 'smart', 'ai'], candles: false };
    const stops: Array<() => void> = [];
    prefetchCancel = () => {
      cancelled = true;
      for (const stop of stops) stop();
    };
    if (budget.pages.length === 0 && !budget.candles) return;
    const idle = services.runWhenIdle ?? defaultRunWhenIdle;
    const whenIdle = (task: () => Promise<unknown>) =>
      stops.push(idle(() => (valid() ? task().catch(() => {}) : undefined)));
    for (const page of budget.pages) {
      if (page === 'mine' || !(page in services.screens)) continue;
      const key = page as 'market' | 'smart' | 'ai' | 'wallet';
      const load: () => Promise<unknown> = services.screens[key];
      whenIdle(() => loadModule(key, load));
    }
    if (budget.candles) {
      whenIdle(() => (services.hasContract ?? fallbackHasContract)('BTCUSDT'));
      const { prefetchIntervals } = services;
      whenIdle(async () => prefetchIntervals?.(context.symbol(), [context.interval()], valid));
    }
  }

  return {
    warmCandles,
    warm,
    startPrefetch,
    cancelPrefetch,
    stop() {
      running?.controller.abort();
      cancelPrefetch();
    },
  };
}

function sessionOwner(): string {
  return `${ownerEmail() ?? ''}:${currentToken() ?? ''}`;
}

function defaultRunWhenIdle(task: () => unknown): () => void {
  const idle = (window as Window & { requestIdleCallback?: (cb: () => void) => number }).requestIdleCallback;
  if (idle) {
    const id = idle(() => void task());
    return () => (window as Window & { cancelIdleCallback?: (id: number) => void }).cancelIdleCallback?.(id);
  }
  const timer = setTimeout(() => void task(), 1_000);
  return () => clearTimeout(timer);
}
