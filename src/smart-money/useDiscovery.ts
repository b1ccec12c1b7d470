// The discovery panel's data: the shown discovery, a newer one held back while the user reads, and
// the failure state with its back-off. Automatic refreshes never replace a list being read.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { smartMoney, timeMs, type Discovery } from './kit';
import { captureAnchor, restoreAnchor, type ScrollAnchor } from './scrollAnchor';
import { discoveryChanged, discoveryInterval, isEmptyDiscovery, newClueCount } from './screenRules';

export interface Pending<T> {
  value: T;
  count: number;
}

export interface DiscoveryView {
  shown: Discovery | undefined;
  pending: Pending<Discovery> | null;
  failed: boolean;
  running: boolean;
  loaded: boolean;
}

const isAbort = (error: unknown) => error instanceof Error && error.name === 'AbortError';

// How a discovery that arrives should be treated against the one on screen.
export function discoveryOffer(shown: Discovery | undefined, next: Discovery): 'same' | 'hold' | 'show' {
  if (next === shown) return 'same';
  if (!isEmptyDiscovery(shown) && discoveryChanged(shown, next)) return 'hold';
  return 'show';
}

// Whether a cached discovery is newer than the shown one (a dashboard delivery, a warm cache).
export function isNewerDiscovery(
  shown: Discovery | undefined,
  next: Discovery | undefined,
): next is Discovery {
  if (!next || next === shown) return false;
  if (!shown) return true;
  return timeMs(next.as_of) > timeMs(shown.as_of);
}

export function useDiscovery(params: {
  window: number;
  symbol: string;
  canRefresh: () => boolean;
  root: () => Element | null;
}) {
  const [view, setView] = useState<DiscoveryView>(() => ({
    shown: smartMoney.cachedDiscovery(params.window, params.symbol || undefined),
    pending: null,
    failed: false,
    running: false,
    loaded: false,
  }));
  const viewRef = useRef(view);
  viewRef.current = view;
  const failures = useRef(0);
  const lastAttempt = useRef(Number.NEGATIVE_INFINITY);
  const running = useRef<{ key: string; promise: Promise<void> } | null>(null);
  const anchor = useRef<ScrollAnchor | null>(null);
  const scope = useRef(`${params.window}:${params.symbol}`);
  scope.current = `${params.window}:${params.symbol}`;

  useLayoutEffect(() => {
    restoreAnchor(params.root(), anchor.current);
    anchor.current = null;
  }, [view.shown]);

  const update = (patch: Partial<DiscoveryView>) => setView((current) => ({ ...current, ...patch }));

  const take = (next: Discovery) => {
    const decision = discoveryOffer(viewRef.current.shown, next);
    if (decision === 'same') return;
    if (decision === 'hold') {
      update({ pending: { value: next, count: newClueCount(viewRef.current.shown, next) } });
      return;
    }
    anchor.current = captureAnchor(params.root());
    update({ shown: next, pending: null });
  };

  const refresh = (force = false): Promise<void> => {
    if (!params.canRefresh()) return Promise.resolve();
    const key = scope.current;
    if (running.current?.key === key) return running.current.promise;
    const now = Date.now();
    if (!force && now - lastAttempt.current < discoveryInterval(failures.current)) return Promise.resolve();
    lastAttempt.current = now;
    update({ running: true });
    const [windowMin, symbol] = [params.window, params.symbol];
    const promise = smartMoney.discover(windowMin, symbol || undefined).then(
      (answer) => {
        if (scope.current !== key) return;
        failures.current = 0;
        update({ failed: false, loaded: true });
        take(answer);
      },
      (error: unknown) => {
        if (scope.current !== key || isAbort(error)) return;
        failures.current += 1;
        update({ failed: true, loaded: true });
      },
    );
    const settled = promise.finally(() => {
      if (running.current?.promise === settled) running.current = null;
      if (scope.current === key) update({ running: false });
    });
    running.current = { key, promise: settled };
    return settled;
  };

  return {
    view,
    refresh,
    failures: () => failures.current,
    // A newer cached discovery (dashboard delivery, warm cache) is shown or held like an answer.
    offerCached(next: Discovery | undefined) {
      if (isNewerDiscovery(viewRef.current.shown, next)) take(next);
    },
    showPending() {
      const pending = viewRef.current.pending;
      if (pending) update({ shown: pending.value, pending: null });
    },
    // The window or symbol changed: its cached discovery at once, then a fresh one.
    reset(windowMin: number, symbol: string) {
      failures.current = 0;
      lastAttempt.current = Number.NEGATIVE_INFINITY;
      running.current = null;
      setView({
        shown: smartMoney.cachedDiscovery(windowMin, symbol || undefined),
        pending: null,
        failed: false,
        running: false,
        loaded: false,
      });
    },
  };
}
