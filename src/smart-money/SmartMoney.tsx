// The smart-money screen: what tracked public wallets are doing (clues, named actors and the action
// feed), the wallet leaderboard and the user's followed wallets. Lists refresh themselves while the
// screen is shown but never move under the reader: a newer answer waits behind an update button.
import type { JSX } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { listen } from '../core/appEvents';
import { translate } from '../core/language/language';
import type { ScreenProps, SmartHandle } from '../core/shell/shellServices';
import { session } from '../core/session/session';
import { setSmartDashboardState, smartDashboardState } from '../core/smartDashboardState';
import {
  ObservationDetail,
  dashboardViews,
  listenSmartDashboard,
  smartMoney,
  walletKey,
  type Clue,
} from './kit';
import type { WalletTarget } from './kit/NamedWalletAction';
import { DiscoveryFilters, DiscoveryPanel } from './DiscoveryPanel';
import { FeedPanel } from './FeedPanel';
import { FilterSheet } from './FilterSheet';
import { FollowPanel, unreadTotal } from './FollowPanel';
import { RankPanel } from './RankPanel';
import { SmartHeader, SmartTabs } from './SmartHeader';
import {
  DEFAULT_FILTERS,
  acceptableContext,
  activeFilterCount,
  scopeOf,
  type ClueSort,
  type FeedFilters,
  type FeedMode,
  type SmartContext,
  type SmartTab,
} from './screenRules';
import { useDiscovery } from './useDiscovery';
import { useFeed } from './useFeed';
import { followOf, useFollows, type ToastRequest } from './useFollows';
import { useRank, type RankQuery } from './useRank';
import { useSearch } from './useSearch';
import { WalletAlerts, type AlertSubscription } from './wallet/WalletAlerts';
import type { SearchOutcome } from './searchFlow';
import './smartMoney.css';

const TICK_MS = 5_000;
const CLOCK_STEP_MS = 30_000;
const FOLLOW_RELOAD_MS = 30_000;
const TOAST_MS = 5_000;

const clockNow = () => Math.floor(Date.now() / CLOCK_STEP_MS) * CLOCK_STEP_MS;
const accountId = () => session.currentProfile()?.id ?? null;

interface OpenClue {
  clue: Clue;
  scroll: number;
}

export default function SmartMoney(props: ScreenProps<SmartHandle>): JSX.Element {
  const { active, shell } = props;
  const activeRef = useRef(active);
  activeRef.current = active;
  const root = useRef<HTMLElement>(null);
  const discoveryRoot = useRef<HTMLDivElement>(null);
  const feedRoot = useRef<HTMLDivElement>(null);
  const sheetBody = useRef<HTMLDivElement | null>(null);

  const [tab, setTab] = useState<SmartTab>('feed');
  const [now, setNow] = useState(clockNow);
  const [windowMin, setWindowMin] = useState(60);
  const [symbol, setSymbol] = useState('');
  const [clueSort, setClueSort] = useState<ClueSort>('recent');
  const [expanded, setExpanded] = useState(true);
  const [statusOpen, setStatusOpen] = useState(false);
  const [mode, setMode] = useState<FeedMode>('important');
  const [filters, setFilters] = useState<FeedFilters>({ ...DEFAULT_FILTERS });
  const [draft, setDraft] = useState<FeedFilters | null>(null);
  const [rankQuery, setRankQuery] = useState<RankQuery>({
    rank: 'verified',
    days: 30,
    platform: '',
    symbol: '',
  });
  const [openClue, setOpenClue] = useState<OpenClue | null>(null);
  const [alertFollow, setAlertFollow] = useState<AlertSubscription | null>(null);
  const [toast, setToast] = useState<ToastRequest | null>(null);
  const scrolls = useRef(new Map<SmartTab, number>());
  const captured = useRef<SmartContext | null>(null);
  const pendingScroll = useRef<number | null>(null);

  const sheetOpen = openClue !== null || draft !== null;
  const sheetOpenRef = useRef(sheetOpen);
  sheetOpenRef.current = sheetOpen;

  const showToast = (request: ToastRequest) => setToast(request);
  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast(null), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast]);

  const canRefresh = () => activeRef.current && !document.hidden;
  const discovery = useDiscovery({
    window: windowMin,
    symbol,
    canRefresh,
    root: () => discoveryRoot.current,
  });
  const feed = useFeed({ mode, filters, root: () => feedRoot.current });
  const rank = useRank((text) => showToast({ text }));
  const follows = useFollows(showToast);

  const scope = scopeOf({
    symbol,
    window: windowMin,
    clueSort,
    mode,
    filters,
    rankSymbol: rankQuery.symbol,
    rankPlatform: rankQuery.platform,
    rank: rankQuery.rank,
    days: rankQuery.days,
  });

  // ---- context for the shell's return stack ----
  const contextNow = (): SmartContext => ({
    owner: accountId(),
    tab,
    scope,
    clue: openClue?.clue ?? null,
    clueScroll: openClue ? (sheetBody.current?.scrollTop ?? 0) : 0,
    feedScroll: window.scrollY,
  });
  const handle = useRef<SmartHandle>({});
  handle.current.captureContext = () => {
    const context = captured.current ?? contextNow();
    captured.current = null;
    return context;
  };
  handle.current.restoreContext = ((context: unknown): boolean => {
    const accepted = activeRef.current ? acceptableContext(context, accountId(), scope) : null;
    if (!accepted) return false;
    setTab(accepted.tab);
    pendingScroll.current = accepted.feedScroll;
    if (accepted.clue) {
      const key = `clue:${String(accepted.clue.id)}`;
      document.querySelector<HTMLElement>(`.sm-screen [data-key="${CSS.escape(key)}"]`)?.focus();
      setOpenClue({ clue: accepted.clue, scroll: accepted.clueScroll });
    }
    return true;
  }) as SmartHandle['restoreContext'];
  handle.current.showFollowing = () => changeTab('follow');
  useEffect(() => {
    // The shell reads the handle's members when it needs them; they always reach this render.
    const lent: SmartHandle = {
      captureContext: () => handle.current.captureContext?.(),
      restoreContext: (context) => handle.current.restoreContext?.(context),
      showFollowing: () => handle.current.showFollowing?.(),
    };
    props.register(lent);
    return () => props.register(null);
  }, []);

  useLayoutEffect(() => {
    if (pendingScroll.current === null) return;
    window.scrollTo(0, pendingScroll.current);
    pendingScroll.current = null;
  });

  // ---- navigation out of the screen ----
  const closeSheets = () => {
    setOpenClue(null);
    setDraft(null);
  };
  const openWallet = (target: WalletTarget) => {
    captured.current = contextNow();
    closeSheets();
    search.cancel();
    search.setText('');
    const address = target.address.startsWith('0x') ? walletKey(target.address) : target.address;
    void shell.openWallet({ address, platform: target.platform || 'hyperliquid' });
  };
  const goCoin = (asset: string) => {
    captured.current = contextNow();
    void shell.openCoin(asset);
  };
  const search = useSearch((outcome: SearchOutcome) => {
    if (outcome.kind === 'toast') showToast({ text: outcome.text });
    else if (outcome.kind === 'coin') goCoin(outcome.asset);
    else openWallet({ address: outcome.address, platform: outcome.platform });
  });

  // ---- tabs and their loads ----
  const loadTab = (which: SmartTab) => {
    if (which === 'feed') void feed.load(feed.view.rows.length > 0, false);
    else if (which === 'rank') void rank.load(rankQuery);
    else void follows.load();
  };
  function changeTab(next: SmartTab): void {
    search.cancel();
    if (next === tab) return;
    scrolls.current.set(tab, window.scrollY);
    pendingScroll.current = scrolls.current.get(next) ?? 0;
    setTab(next);
    loadTab(next);
  }
  const warmTab = (which: SmartTab) => {
    if (which === 'rank')
      void smartMoney
        .rankPage(
          rankQuery.rank,
          rankQuery.days,
          rankQuery.platform || undefined,
          rankQuery.symbol || undefined,
        )
        .catch(() => {});
    if (which === 'follow') void smartMoney.subs().catch(() => {});
  };

  // Window or market changed: the discovery for them (the feed follows the market).
  const firstScope = useRef(true);
  useEffect(() => {
    if (firstScope.current) return;
    discovery.reset(windowMin, symbol);
    void discovery.refresh(true);
  }, [windowMin, symbol]);
  useEffect(() => {
    if (firstScope.current) return;
    feed.reset(mode, filters);
    window.scrollTo(0, 0);
    void feed.load(false, false);
  }, [mode, filters]);
  useEffect(() => {
    if (firstScope.current) return;
    void rank.load(rankQuery);
  }, [rankQuery]);
  useEffect(() => {
    firstScope.current = false;
  }, []);

  // ---- what the dashboard hears of this screen ----
  const filtered = activeFilterCount(filters) > 0 || symbol !== '';
  useEffect(() => {
    if (!active) return;
    setSmartDashboardState({
      ...(tab === 'follow' ? {} : { tab }),
      window: windowMin,
      mode,
      rank: rankQuery.rank,
      detail: sheetOpen,
      filtered,
    });
  }, [active, tab, windowMin, mode, rankQuery.rank, sheetOpen, filtered]);

  // ---- becoming shown or hidden ----
  const takeDashboard = () => {
    const views = dashboardViews(smartMoney, smartDashboardState());
    if (symbol === '') discovery.offerCached(views.discovery);
    if (!filtered) feed.offerCached(views.feed);
    rank.offerCached(views.rank, rankQuery);
  };
  useEffect(() => {
    if (!active) {
      search.cancel();
      closeSheets();
      return;
    }
    takeDashboard();
    loadTab(tab);
    discovery.offerCached(smartMoney.cachedDiscovery(windowMin, symbol || undefined));
    void discovery.refresh();
    if (tab !== 'follow') void follows.load();
  }, [active]);

  // ---- periodic work while shown ----
  const tick = useRef(() => {});
  tick.current = () => {
    if (!activeRef.current || document.hidden) return;
    setNow(clockNow());
    if (sheetOpenRef.current) return;
    if (tab === 'feed') {
      void feed.load(true, false);
      void discovery.refresh();
    }
    if (Date.now() - follows.view.loadedAt > FOLLOW_RELOAD_MS) void follows.load();
  };
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => tick.current(), TICK_MS);
    return () => clearInterval(timer);
  }, [active]);

  // ---- app-wide events ----
  const onSubscriptions = useRef(() => {});
  onSubscriptions.current = () => {
    void follows.load();
    void discovery.refresh(true);
    void feed.load(feed.view.rows.length > 0, false);
  };
  const onDashboard = useRef(takeDashboard);
  onDashboard.current = takeDashboard;
  useEffect(() => {
    const stopDashboard = listenSmartDashboard(smartMoney, smartDashboardState, () => {
      if (activeRef.current) onDashboard.current();
    });
    // A follow change reaches every list: followed marks, counts and the followed-only feed.
    const stopSubs = listen(window, 'qv:smart-subscriptions', () => onSubscriptions.current());
    return () => {
      stopDashboard();
      stopSubs();
    };
  }, []);

  const undo = toast?.undo;
  return (
    <section class="sm-screen" ref={root} data-update-lock={sheetOpen ? 'true' : undefined}>
      <SmartHeader
        unread={unreadTotal(follows.view.list)}
        search={search}
        onBell={() => changeTab('follow')}
      />
      <SmartTabs tab={tab} unread={unreadTotal(follows.view.list)} onTab={changeTab} onWarm={warmTab} />
      {tab === 'feed' && (
        <>
          <DiscoveryFilters {...discoveryProps()} />
          <div ref={discoveryRoot}>
            <DiscoveryPanel {...discoveryProps()} />
          </div>
          <div ref={feedRoot}>
            <FeedPanel
              view={feed.view}
              mode={mode}
              filters={filters}
              now={now}
              active={active}
              onMode={setMode}
              onOpenFilters={() => setDraft({ ...filters })}
              onClearFilters={() => {
                setSymbol('');
                setFilters({ ...DEFAULT_FILTERS });
                setMode('latest');
              }}
              onShowPending={feed.showPending}
              onRetry={() => void feed.load(false, false)}
              onMore={() => void feed.load(false, true)}
              onOpenWallet={openWallet}
              onGoCoin={goCoin}
            />
          </div>
        </>
      )}
      {tab === 'rank' && (
        <RankPanel
          view={rank.view}
          query={rankQuery}
          now={now}
          active={active}
          busy={follows.view.busy}
          isFollowed={(row) => followOf(follows.view.list, row.address, row.platform) !== undefined}
          onQuery={(patch) => setRankQuery((query) => ({ ...query, ...patch }))}
          onRefresh={() => void rank.load(rankQuery, false, true)}
          onMore={() => void rank.load(rankQuery, true)}
          onFollow={(row) => {
            if (typeof row.address === 'string')
              void follows.toggle(
                row.address,
                typeof row.platform === 'string' ? row.platform : 'hyperliquid',
              );
          }}
          onOpenWallet={openWallet}
        />
      )}
      {tab === 'follow' && (
        <FollowPanel
          view={follows.view}
          now={now}
          active={active}
          onRefresh={() => void follows.load()}
          onDiscover={() => changeTab('rank')}
          onUnfollow={(follow) => void follows.unfollow(follow)}
          onAlerts={(follow) => {
            const { id, min_amount_usd, in_app_enabled, notify_kinds } = follow;
            if (typeof id === 'string' || typeof id === 'number')
              setAlertFollow({ id, min_amount_usd, in_app_enabled, notify_kinds });
          }}
          onOpenWallet={openWallet}
        />
      )}
      <WalletAlerts
        subscription={alertFollow}
        active={active}
        onClose={() => setAlertFollow(null)}
        onSaved={() => void follows.load()}
      />
      {openClue && (
        <ObservationDetail
          clue={openClue.clue}
          active={active}
          initialScroll={openClue.scroll}
          bodyRef={sheetBody}
          onClose={() => setOpenClue(null)}
          onOpenWallet={openWallet}
          onGoCoin={goCoin}
        />
      )}
      {draft && (
        <FilterSheet
          draft={draft}
          onDraft={setDraft}
          onClose={() => setDraft(null)}
          onApply={() => {
            setFilters({ ...draft, symbol: draft.symbol.toUpperCase() });
            setDraft(null);
          }}
        />
      )}
      <div class="sm-toast-region" role="status" aria-live="polite">
        {toast && (
          <div class="sm-toast">
            <span>{translate(toast.text)}</span>
            {undo && (
              <button
                type="button"
                class="sm-link-button"
                onClick={() => {
                  setToast(null);
                  void follows.follow(undo.address, undo.platform);
                }}
              >
                {translate('撤销')}
              </button>
            )}
          </div>
        )}
      </div>
    </section>
  );

  function discoveryProps() {
    return {
      view: discovery.view,
      window: windowMin,
      symbol,
      sort: clueSort,
      now,
      active,
      expanded,
      statusOpen,
      onWindow: setWindowMin,
      onSymbol: (base: string) => {
        setSymbol(base);
        setFilters((current) => ({ ...current, symbol: base }));
      },
      onSort: setClueSort,
      onExpanded: setExpanded,
      onStatus: setStatusOpen,
      onShowPending: discovery.showPending,
      onRetry: () => void discovery.refresh(true),
      onOpenClue: (clue: Clue) => setOpenClue({ clue, scroll: 0 }),
      onOpenWallet: openWallet,
    };
  }
}
