// The wallet leaderboard's data: pages by cursor, merged by id. A cursor belongs to the data it was
// cut from: when the service has moved on (409), the cursor is dropped and the user is told.
import { useRef, useState } from 'preact/hooks';
import { smartMoney, type LeaderboardPage, type LeaderboardRow, type RankTab } from './kit';

export interface RankQuery {
  rank: RankTab;
  days: number;
  platform: string;
  symbol: string;
}

export interface RankView {
  rows: LeaderboardRow[];
  cursor: string | null;
  total: number;
  asOf: unknown;
  loading: boolean;
  failed: boolean;
  loaded: boolean;
}

export const RANK_CHANGED = '列表已更新，点击刷新后继续查看';
const RANK_PAGE = 30;

const isAbort = (error: unknown) => error instanceof Error && error.name === 'AbortError';
const keyOf = (query: RankQuery) => `${query.rank}:${query.days}:${query.platform}:${query.symbol}`;
const rowsOf = (page: LeaderboardPage | undefined) =>
  Array.isArray(page?.items) ? page.items.filter((row) => row && typeof row === 'object') : [];

function pageView(page: LeaderboardPage, rows: LeaderboardRow[]): Partial<RankView> {
  return {
    rows,
    cursor: typeof page.next_cursor === 'string' && page.next_cursor ? page.next_cursor : null,
    total: typeof page.total === 'number' ? page.total : rows.length,
    asOf: page.as_of,
  };
}

export function useRank(toast: (text: string) => void) {
  const [view, setView] = useState<RankView>({
    rows: [],
    cursor: null,
    total: 0,
    asOf: undefined,
    loading: false,
    failed: false,
    loaded: false,
  });
  const viewRef = useRef(view);
  viewRef.current = view;
  const shownKey = useRef('');
  const generation = useRef(0);
  const ran = useRef(false);
  const update = (patch: Partial<RankView>) => setView((state) => ({ ...state, ...patch }));

  const load = async (query: RankQuery, more = false, force = false): Promise<void> => {
    const key = keyOf(query);
    if (!more && !force && key === shownKey.current && viewRef.current.rows.length > RANK_PAGE) return;
    ran.current = true;
    const gen = ++generation.current;
    if (key !== shownKey.current) {
      shownKey.current = key;
      const cached = smartMoney.cachedRankPage(
        query.rank,
        query.days,
        query.platform || undefined,
        query.symbol || undefined,
      );
      update(
        cached ? pageView(cached, rowsOf(cached)) : { rows: [], cursor: null, total: 0, asOf: undefined },
      );
    }
    const cursor = more ? viewRef.current.cursor : null;
    if (more && !cursor) return;
    update({ loading: true });
    try {
      const page = await smartMoney.rankPage(
        query.rank,
        query.days,
        query.platform || undefined,
        query.symbol || undefined,
        cursor ?? undefined,
      );
      if (gen !== generation.current) return;
      let rows = rowsOf(page);
      if (more) {
        const fresh = new Map(rows.map((row) => [String(row.id), row]));
        const kept = viewRef.current.rows.map((row) => fresh.get(String(row.id)) ?? row);
        const known = new Set(kept.map((row) => String(row.id)));
        rows = [...kept, ...rows.filter((row) => !known.has(String(row.id)))];
      }
      update({ ...pageView(page, rows), loading: false, failed: false, loaded: true });
    } catch (error) {
      if (gen !== generation.current || isAbort(error)) return;
      if (more && (error as { status?: number }).status === 409) {
        update({ cursor: null, loading: false, loaded: true });
        toast(RANK_CHANGED);
        return;
      }
      update({ loading: false, failed: true, loaded: true });
    }
  };

  return {
    view,
    load,
    // The verified list the dashboard prepared, while no load ran and no filter is set.
    offerCached(page: LeaderboardPage | undefined, query: RankQuery) {
      if (!page || ran.current || query.rank !== 'verified' || query.platform || query.symbol) return;
      if (query.days !== 30) return;
      update({ ...pageView(page, rowsOf(page)), loaded: true });
    },
  };
}
