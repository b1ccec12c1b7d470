// The action feed's data: pages merged by id, a refreshed first page held back while it would
// move what the user reads, and its own failure banner.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { smartMoney, type FeedPage, type FeedParams, type WalletAction } from './kit';
import { captureAnchor, restoreAnchor, type ScrollAnchor } from './scrollAnchor';
import { feedRefreshDiffers, mergeFeed, newRowCount, type FeedFilters, type FeedMode } from './screenRules';
import type { Pending } from './useDiscovery';

export interface FeedView {
  rows: WalletAction[];
  hasMore: boolean;
  asOf: number | null;
  pending: Pending<FeedPage> | null;
  loading: boolean;
  failed: boolean;
  loaded: boolean;
}

const isAbort = (error: unknown) => error instanceof Error && error.name === 'AbortError';

export function feedParams(mode: FeedMode, filters: FeedFilters, offset?: number): FeedParams {
  const params: FeedParams = { sort: mode, min_amount: filters.min_amount };
  if (filters.platform) params.platform = filters.platform;
  if (filters.symbol) params.symbol = filters.symbol;
  if (filters.only_verified) params.only_verified = true;
  if (filters.only_followed) params.only_followed = true;
  if (filters.only_open) params.only_open = true;
  if (offset) params.offset = offset;
  return params;
}

function fromCache(mode: FeedMode, filters: FeedFilters): FeedView {
  const page = smartMoney.cachedFeed(feedParams(mode, filters));
  const rows = Array.isArray(page?.items) ? page.items : [];
  return {
    rows,
    hasMore: page?.has_more === true,
    asOf: null,
    pending: null,
    loading: false,
    failed: false,
    loaded: false,
  };
}

export function useFeed(params: { mode: FeedMode; filters: FeedFilters; root: () => Element | null }) {
  const [view, setView] = useState<FeedView>(() => fromCache(params.mode, params.filters));
  const viewRef = useRef(view);
  viewRef.current = view;
  const generation = useRef(0);
  const runs = useRef(0);
  const lastAnswer = useRef<FeedPage | null>(null);
  const anchor = useRef<ScrollAnchor | null>(null);
  const current = useRef(params);
  current.current = params;

  useLayoutEffect(() => {
    restoreAnchor(params.root(), anchor.current);
    anchor.current = null;
  }, [view.rows]);

  const update = (patch: Partial<FeedView>) => setView((state) => ({ ...state, ...patch }));

  const load = async (refresh = false, more = false): Promise<void> => {
    if (refresh && runs.current > 0) return;
    const { mode, filters } = current.current;
    const gen = generation.current;
    const shown = viewRef.current.rows;
    runs.current += 1;
    if (!refresh) update({ loading: true });
    try {
      const page = await smartMoney.feed(feedParams(mode, filters, more ? shown.length : undefined));
      if (gen !== generation.current) return;
      if (page === lastAnswer.current) {
        update({ loaded: true, loading: false, failed: false });
        return;
      }
      lastAnswer.current = page;
      const items = Array.isArray(page.items) ? page.items : [];
      if (refresh && feedRefreshDiffers(viewRef.current.rows, items)) {
        update({ pending: { value: page, count: newRowCount(viewRef.current.rows, items) }, failed: false });
        return;
      }
      if (refresh) anchor.current = captureAnchor(params.root());
      const merged = mergeFeed({
        mode,
        shown: viewRef.current.rows,
        hasMore: viewRef.current.hasMore,
        page,
        refresh,
        more,
        now: Date.now(),
      });
      update({ ...merged, loading: false, failed: false, loaded: true });
    } catch (error) {
      if (gen !== generation.current || isAbort(error)) return;
      update({ loading: false, failed: true, loaded: true });
    } finally {
      if (gen === generation.current) {
        runs.current -= 1;
        if (!refresh) update({ loading: false });
      }
    }
  };

  return {
    view,
    load,
    refreshing: () => runs.current > 0,
    // The held page replaces the list; the list starts from its top.
    showPending() {
      const pending = viewRef.current.pending;
      if (!pending) return;
      const page = pending.value;
      update({
        rows: Array.isArray(page.items) ? page.items : [],
        hasMore: page.has_more === true,
        asOf: Date.now(),
        pending: null,
      });
      const top = params.root()?.getBoundingClientRect().top;
      if (top !== undefined && top < 0) window.scrollBy(0, top);
    },
    // A page the dashboard prepared, taken only while nothing runs, nothing is held and the list is
    // not scrolled.
    offerCached(page: FeedPage | undefined) {
      if (!page || page === lastAnswer.current || runs.current > 0 || viewRef.current.pending) return;
      if (window.scrollY > 0) return;
      lastAnswer.current = page;
      update({ rows: Array.isArray(page.items) ? page.items : [], hasMore: page.has_more === true });
    },
    // Mode or filters changed: the cached page for the new ones at once, then a load.
    reset(mode: FeedMode, filters: FeedFilters) {
      generation.current += 1;
      runs.current = 0;
      lastAnswer.current = null;
      setView(fromCache(mode, filters));
    },
  };
}
