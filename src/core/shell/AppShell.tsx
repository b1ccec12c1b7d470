// The root of the interface: the four top-level states (connecting, account unreachable, signed
// out, signed in), the workspace's routes and tabs, the return stack, the app-wide events and the
// screens, mounted on first visit and kept while hidden.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { dispatchAppEvent } from '../appEvents';
import { translate } from '../language/language';
import { LoginVeru } from '../session/LoginVeru';
import type { Profile } from '../session/sessionManager';
import { currentToken, loadProfile, logout, ownerEmail, restoreSession, session } from '../session/session';
import { isDesktopHost } from '../desktop/host';
import { removeBootShell, mark } from './bootShell';
import { attemptConnection, CONNECT_TIMEOUT_MS, CONNECT_TIMEOUT_TEXT } from './connection';
import { DesktopChrome } from './DesktopChrome';
import { dialogStack } from './dialogStack';
import { LazyScreen, loadModule } from './lazyScreen';
import { afterRender, historyState, replaceHash, whenPresent } from './navigationHelpers';
import { ReturnStack, pointMatches, type ReturnPoint } from './returnStack';
import { takeReloadRecord, writeReloadRecord, type CapturedContext } from './reloadRecord';
import {
  detailOriginFor,
  isContractSymbol,
  parseHash,
  RESTORABLE_TABS,
  writeHash,
  type DetailOrigin,
  type MarketScene,
  type Route,
  type Tab,
  type WalletTarget,
} from './routes';
import {
  setCurrentNavigation,
  shellServices,
  type InterpretationHandle,
  type MarketHandle,
  type RestoredView,
  type ShellNavigation,
  type ShellServices,
  type SmartHandle,
} from './shellServices';
import { fallbackAssetToSymbol, fallbackHasContract, fallbackIsWalletOnPlatform } from './symbolFallbacks';
import { Toast } from './Toast';
import { UpdateNotice } from './UpdateNotice';
import './shell.css';

type LazyTab = 'market' | 'smart' | 'ai' | 'mine';

interface View {
  tab: Tab;
  scene: MarketScene;
  symbol: string;
  wallet: WalletTarget | null;
  detailOrigin: DetailOrigin;
}

const SCREEN_TITLES = { market: '市场', smart: '聪明钱', ai: '解盘', coin: '币种详情', wallet: '地址详情' };
const DEFAULT_INTERVAL = '15m';
const WARM_FRESH_MS = 45_000;
const BUSY_TEXT = '请先处理正在进行的任务或未发送的提问，再重新打开';

function routeRules(services: ShellServices) {
  return {
    isSymbol: services.isContractSymbol ?? isContractSymbol,
    isWalletPair: services.isWalletOnPlatform ?? fallbackIsWalletOnPlatform,
  };
}

function pageVisible(): boolean {
  return document.visibilityState !== 'hidden';
}

function interpretationBusy(): boolean {
  if ((window.__qvPendingMutations ?? 0) > 0) return true;
  return (
    document.querySelector(
      '[data-screen="ai"] [data-update-lock="true"], [data-screen="ai"] [data-unsent-draft="true"], [data-screen="ai"][data-update-lock="true"]',
    ) !== null
  );
}

export function AppShell(): JSX.Element {
  const services = shellServices();
  const rules = useMemo(() => routeRules(services), [services]);
  const [initial] = useState(() => {
    const record = takeReloadRecord(ownerEmail());
    const contextTab = record.context?.tab;
    const tab: Tab =
      typeof contextTab === 'string' && (RESTORABLE_TABS as readonly string[]).includes(contextTab)
        ? (contextTab as Tab)
        : 'home';
    const base: View = { tab, scene: 'main', symbol: record.symbol, wallet: null, detailOrigin: 'home' };
    const route = parseHash(window.location.hash, record.symbol, rules);
    return { view: route ? applyRoute(base, route) : base, context: record.context, symbol: record.symbol };
  });

  const [signedIn, setSignedInState] = useState(false);
  const [connecting, setConnecting] = useState(true);
  const [connError, setConnError] = useState('');
  const [offlineOwner, setOfflineOwner] = useState('');
  const [localRecordsOpen, setLocalRecordsOpen] = useState(false);
  const [view, setViewState] = useState<View>(initial.view);
  const [mounted, setMounted] = useState<Set<LazyTab>>(() => new Set());
  const [accountSection, setAccountSection] = useState('');
  const [profile, setProfile] = useState<Profile | null>(null);

  const viewRef = useRef(view);
  const signedInRef = useRef(false);
  const alive = useRef(true);
  const connectGen = useRef(0);
  const navGen = useRef(0);
  const returns = useRef(new ReturnStack());
  const scrollMap = useRef(new Map<Tab, number>());
  const captured = useRef<CapturedContext | null>(initial.context);
  const accountReturn = useRef<{ tab: Tab; scroll: number; scene: MarketScene } | null>(null);
  const calendarReturn = useRef<{ tab: Tab; scroll: number } | null>(null);
  const handles = useRef<{
    ai: InterpretationHandle | null;
    smart: SmartHandle | null;
    market: MarketHandle | null;
  }>({
    ai: null,
    smart: null,
    market: null,
  });
  const warmup = useRef<{ key: string; controller: AbortController } | null>(null);
  const prefetchCancel = useRef<(() => void) | null>(null);
  const cancelWaits = useRef(new Set<() => void>());

  // The ref changes at once: asynchronous work started before the next render must see it.
  function setSignedIn(value: boolean): void {
    signedInRef.current = value;
    setSignedInState(value);
  }

  function setView(next: View): void {
    const before = viewRef.current;
    if (next.tab !== before.tab) scrollMap.current.set(before.tab, window.scrollY);
    viewRef.current = next;
    setViewState(next);
    if (
      next.tab === 'market' ||
      next.tab === 'smart' ||
      next.tab === 'ai' ||
      next.tab === 'mine' ||
      next.tab === 'coin'
    ) {
      const key: LazyTab = next.tab === 'coin' ? 'ai' : next.tab;
      setMounted((set) => (set.has(key) ? set : new Set(set).add(key)));
    }
    replaceHash(writeHash(next));
  }

  function patchView(fields: Partial<View>): void {
    setView({ ...viewRef.current, ...fields });
  }

  function currentInterval(): string {
    const fromView = handles.current.ai?.currentPeriod?.();
    if (fromView) return fromView;
    const fromContext = captured.current?.timeframe;
    return typeof fromContext === 'string' && fromContext ? fromContext : DEFAULT_INTERVAL;
  }

  // Starts a foreground candle load for the interpretation view unless a fresh one is there.
  function warmCandles(symbol: string): void {
    const { loadCandles, candleSnapshotAge } = services;
    if (!loadCandles) return;
    const interval = currentInterval();
    const key = `${symbol}:${interval}`;
    const running = warmup.current;
    if (running && running.key === key && !running.controller.signal.aborted) return;
    running?.controller.abort();
    warmup.current = null;
    const age = candleSnapshotAge?.(key);
    if (typeof age === 'number' && age < WARM_FRESH_MS) return;
    const controller = new AbortController();
    warmup.current = { key, controller };
    loadCandles(symbol, interval, controller.signal).catch(() => {});
  }

  function warm(tab: Tab): void {
    if (!signedInRef.current || !pageVisible()) return;
    if (tab === 'market') void loadModule('market', services.screens.market).catch(() => {});
    if (tab === 'smart') void services.smartPrefetch?.('high').catch(() => {});
    if (tab === 'ai') warmCandles(viewRef.current.symbol);
  }

  function waitForInterpretation(run: (handle: InterpretationHandle) => void): void {
    let cancel: () => void = () => {};
    cancel = whenPresent(
      () => handles.current.ai,
      (handle) => {
        cancelWaits.current.delete(cancel);
        run(handle);
      },
      () => {
        cancelWaits.current.delete(cancel);
        console.warn('[app] AIVeru 尚未就绪');
      },
    );
    cancelWaits.current.add(cancel);
  }

  // Once the screen of `tab` has lent its handle, and only if that tab is still the one shown.
  function whenScreenShown<K extends 'market' | 'smart'>(
    tab: K,
    run: (handle: NonNullable<(typeof handles.current)[K]>) => void,
  ): void {
    whenPresent(
      () => handles.current[tab],
      (handle) => {
        if (viewRef.current.tab === tab) run(handle as NonNullable<(typeof handles.current)[K]>);
      },
      () => {},
    );
  }

  function scrollAfterRender(y: number): void {
    afterRender(() => window.scrollTo(0, y));
  }

  function pushReturnPoint(): void {
    const current = viewRef.current;
    window.history.pushState(null, '', window.location.href);
    const point: ReturnPoint = {
      tab: current.tab,
      symbol: current.symbol,
      scroll: window.scrollY,
      wallet: current.wallet ? { ...current.wallet } : null,
      detailOrigin: current.detailOrigin,
      coinContext: handles.current.ai?.marketContext?.(),
      smartContext: current.tab === 'smart' ? handles.current.smart?.captureContext?.() : undefined,
    };
    returns.current.push(point);
  }

  async function closeDialogs(): Promise<void> {
    await dialogStack()?.closeAllAndWait();
  }

  const navigation: ShellNavigation = {
    navigate(tab) {
      warm(tab);
      navGen.current += 1;
      returns.current.clear();
      patchView(tab === 'market' ? { tab, scene: 'main' } : { tab });
    },
    async openCoin(asset) {
      await closeDialogs();
      const generation = ++navGen.current;
      const symbol = (services.assetToSymbol ?? fallbackAssetToSymbol)(asset);
      if (!rules.isSymbol(symbol)) {
        dispatchAppEvent('qv:toast', '该资产暂未匹配可用的币安合约行情');
        return;
      }
      let listed: boolean;
      try {
        listed = await (services.hasContract ?? fallbackHasContract)(symbol);
      } catch {
        if (navGen.current === generation && signedInRef.current)
          dispatchAppEvent('qv:toast', '暂时无法读取合约列表，请重试');
        return;
      }
      if (navGen.current !== generation || !signedInRef.current) return;
      if (!listed) {
        dispatchAppEvent('qv:toast', '该平台资产暂未匹配可用的币安合约，可查看原始来源');
        return;
      }
      warmCandles(symbol);
      pushReturnPoint();
      scrollMap.current.set('coin', 0);
      const origin = detailOriginFor(viewRef.current.tab);
      setView({ ...viewRef.current, tab: 'coin', symbol, detailOrigin: origin });
      scrollMap.current.set('coin', 0);
      waitForInterpretation((handle) => {
        const now = viewRef.current;
        if (navGen.current === generation && now.tab === 'coin' && now.symbol === symbol)
          handle.restoreMarketContext?.({ tab: 'overview' });
      });
      scrollAfterRender(0);
    },
    async openWallet(target) {
      await closeDialogs();
      navGen.current += 1;
      if (!rules.isWalletPair(target.platform, target.address)) return;
      pushReturnPoint();
      scrollMap.current.set('wallet', 0);
      setView({ ...viewRef.current, tab: 'wallet', wallet: { ...target } });
      scrollMap.current.set('wallet', 0);
      scrollAfterRender(0);
    },
    selectWalletSource(target) {
      const current = viewRef.current;
      if (current.tab !== 'wallet' || current.wallet?.address !== target.address) return;
      if (!rules.isWalletPair(target.platform, target.address)) return;
      navGen.current += 1;
      setView({ ...current, wallet: { ...target } });
    },
    back() {
      navGen.current += 1;
      if (returns.current.size > 0) {
        window.history.back();
        return;
      }
      const current = viewRef.current;
      const target: Tab =
        current.tab === 'wallet' ? 'smart' : current.tab === 'coin' ? current.detailOrigin : 'home';
      navigation.navigate(target);
    },
    openAnalysis(target) {
      navGen.current += 1;
      const symbol = typeof target === 'string' ? target : target.symbol;
      const timeframe = typeof target === 'string' ? undefined : target.timeframe;
      const fields: Partial<View> = { tab: 'ai' };
      if (symbol && rules.isSymbol(symbol)) fields.symbol = symbol;
      patchView(fields);
      warm('ai');
      if (timeframe) waitForInterpretation((handle) => handle.setPeriod?.(timeframe));
    },
    openAccount(section = '') {
      const current = viewRef.current;
      if (current.tab !== 'mine')
        accountReturn.current = { tab: current.tab, scroll: window.scrollY, scene: current.scene };
      setAccountSection(section);
      navigation.navigate('mine');
    },
    backFromAccount() {
      const remembered = accountReturn.current;
      if (viewRef.current.tab === 'mine' && remembered) {
        accountReturn.current = null;
        navigation.navigate(remembered.tab);
        if (remembered.tab === 'market') patchView({ scene: remembered.scene });
        scrollMap.current.set(remembered.tab, remembered.scroll);
        scrollAfterRender(remembered.scroll);
        return;
      }
      navigation.back();
    },
    openCalendar() {
      calendarReturn.current = { tab: viewRef.current.tab, scroll: window.scrollY };
      navigation.navigate('market');
      patchView({ scene: 'calendar' });
    },
    openMarketChild(scene) {
      const next = { ...viewRef.current, scene };
      viewRef.current = next;
      setViewState(next);
      window.history.pushState({ marketChild: true }, '', writeHash(next));
    },
    leaveMarketChild() {
      if (historyState()?.marketChild) window.history.back();
      else patchView({ scene: 'main' });
    },
    marketBack() {
      const remembered = calendarReturn.current;
      if (remembered) {
        calendarReturn.current = null;
        navigation.navigate(remembered.tab);
        scrollMap.current.set(remembered.tab, remembered.scroll);
        scrollAfterRender(remembered.scroll);
        return;
      }
      navigation.leaveMarketChild();
    },
    openMarketNews() {
      navigation.navigate('market');
      whenScreenShown('market', (handle) => handle.showNews?.());
    },
    openFollowing() {
      navigation.navigate('smart');
      whenScreenShown('smart', (handle) => handle.showFollowing?.());
    },
    async signOut() {
      try {
        await logout();
      } catch {
        dispatchAppEvent('qv:toast', '退出失败，请重试');
      }
      services.clearUserSettings?.();
    },
  };
  const nav = useRef(navigation);
  nav.current = navigation;
  // Screens keep one stable object whose methods always reach the newest closures.
  const stableNavigation = useMemo<ShellNavigation>(
    () =>
      new Proxy({} as ShellNavigation, {
        get: (_target, name: keyof ShellNavigation) => nav.current[name],
      }),
    [],
  );

  function applyHash(): void {
    navGen.current += 1;
    const current = viewRef.current;
    const route = parseHash(window.location.hash, current.symbol, rules);
    if (!route) return;
    const next = applyRoute(current, route);
    const point = returns.current.peek();
    if (point && pointMatches(point, { tab: next.tab, symbol: next.symbol, wallet: next.wallet })) {
      returns.current.pop();
      scrollMap.current.set(point.tab, point.scroll);
      const restored: View = {
        tab: point.tab,
        scene: current.scene,
        symbol: point.symbol,
        wallet: point.wallet,
        detailOrigin: point.detailOrigin,
      };
      setView(restored);
      const generation = navGen.current;
      if (point.tab === 'coin') {
        waitForInterpretation((handle) => {
          const now = viewRef.current;
          if (navGen.current !== generation || now.tab !== 'coin' || now.symbol !== point.symbol) return;
          handle.restoreMarketContext?.(point.coinContext);
          window.scrollTo(0, point.scroll);
        });
      } else {
        afterRender(() => {
          if (point.tab === 'smart' && point.smartContext !== undefined)
            handles.current.smart?.restoreContext?.(point.smartContext);
          window.scrollTo(0, point.scroll);
        });
      }
      return;
    }
    setView(next);
  }

  // The connection attempt, with its 8 s time-out.
  function connect(): void {
    const generation = ++connectGen.current;
    const isCurrent = () => alive.current && connectGen.current === generation;
    setConnecting(true);
    const timer = setTimeout(() => {
      if (!isCurrent()) return;
      setConnError(CONNECT_TIMEOUT_TEXT);
      setConnecting(false);
    }, CONNECT_TIMEOUT_MS);
    void attemptConnection(
      { restoreSession, currentToken, loadProfile, secureStoreAvailable: isDesktopHost, services },
      isCurrent,
    ).then((outcome) => {
      if (!isCurrent()) return;
      clearTimeout(timer);
      if (outcome?.state === 'signed-in') {
        setConnError('');
        setOfflineOwner('');
        setProfile(outcome.profile);
        setSignedIn(true);
      } else if (outcome) {
        setSignedIn(false);
        setConnError(outcome.error);
        setOfflineOwner(outcome.offlineOwner);
      }
      setConnecting(false);
    });
  }

  function onSignedInFromForm(): void {
    setOfflineOwner('');
    connectGen.current += 1;
    setConnError('');
    setConnecting(false);
    void services.pullUserSettings?.(2_000).catch(() => {});
    setProfile(session.currentProfile());
    setSignedIn(true);
    void services.confirmContract?.().catch(() => {});
    services.refreshAccountState?.();
    void services.sendActivityPing?.().catch(() => {});
    void loadProfile().then(
      (loaded) => alive.current && loaded && setProfile(loaded),
      () => {},
    );
  }

  function onUnauth(): void {
    setOfflineOwner('');
    setLocalRecordsOpen(false);
    navGen.current += 1;
    returns.current.clear();
    captured.current = null;
    connectGen.current += 1;
    setConnError('');
    setConnecting(false);
    services.clearUserSettings?.();
    const next: View = { tab: 'home', scene: 'main', symbol: 'BTCUSDT', wallet: null, detailOrigin: 'home' };
    viewRef.current = next;
    setViewState(next);
    replaceHash(writeHash(next));
    setSignedIn(false);
    setProfile(null);
  }

  function recoverPage(): void {
    if (interpretationBusy()) {
      dispatchAppEvent('qv:toast', BUSY_TEXT);
      return;
    }
    const context = {
      tab: viewRef.current.tab,
      scrollY: window.scrollY,
      ...(handles.current.ai?.updateContext?.() ?? {}),
    };
    writeReloadRecord({ symbol: viewRef.current.symbol, owner: ownerEmail() ?? '', at: Date.now(), context });
    window.location.reload();
  }

  // Idle prefetch: warms the next screens and the candles while the user rests on home.
  function startPrefetch(): void {
    prefetchCancel.current?.();
    prefetchCancel.current = null;
    const owner = `${ownerEmail() ?? ''}:${currentToken() ?? ''}`;
    let cancelled = false;
    const valid = () =>
      !cancelled &&
      alive.current &&
      signedInRef.current &&
      `${ownerEmail() ?? ''}:${currentToken() ?? ''}` === owner &&
      pageVisible() &&
      navigator.onLine &&
      viewRef.current.tab === 'home';
    services.startDashboard?.();
    void services.loadHomeInsights?.().catch(() => {});
    const budget = services.networkBudget?.() ?? { pages: ['market', 'smart', 'ai'], candles: false };
    const stops: Array<() => void> = [];
    prefetchCancel.current = () => {
      cancelled = true;
      for (const stop of stops) stop();
    };
    if (budget.pages.length === 0 && !budget.candles) return;
    const idle = services.runWhenIdle ?? defaultRunWhenIdle;
    for (const page of budget.pages) {
      if (page === 'mine' || !(page in services.screens)) continue;
      const key = page as 'market' | 'smart' | 'ai' | 'wallet';
      const load: () => Promise<unknown> = services.screens[key];
      stops.push(idle(() => (valid() ? loadModule(key, load).catch(() => {}) : undefined)));
    }
    if (budget.candles) {
      stops.push(
        idle(() =>
          valid() ? (services.hasContract ?? fallbackHasContract)('BTCUSDT').catch(() => {}) : undefined,
        ),
      );
      stops.push(
        idle(() =>
          valid() && services.prefetchIntervals
            ? services.prefetchIntervals(viewRef.current.symbol, [currentInterval()], valid).catch(() => {})
            : undefined,
        ),
      );
    }
  }

  function cancelPrefetch(): void {
    prefetchCancel.current?.();
    prefetchCancel.current = null;
  }

  // Mount: listeners, the first hash, the connection attempt.
  useEffect(() => {
    alive.current = true;
    setCurrentNavigation(stableNavigation);
    mark('qv_appview_mounted');
    if (viewRef.current.tab === 'ai' || viewRef.current.tab === 'coin') {
      void loadModule('ai', services.screens.ai).catch(() => {});
      // The chart's first draw can then come from memory, on the interval it was left with.
      void services.readCandleSnapshot?.(`${viewRef.current.symbol}:${currentInterval()}`).catch(() => {});
    }
    const onHash = () => applyHash();
    const onNetwork = () => {
      if (signedInRef.current && viewRef.current.tab === 'home') startPrefetch();
      else cancelPrefetch();
    };
    const onVisible = () => {
      if (!pageVisible()) return;
      if (signedInRef.current && viewRef.current.tab === 'home') startPrefetch();
    };
    const onRecover = () => recoverPage();
    const unauth = () => onUnauth();
    window.addEventListener('hashchange', onHash);
    window.addEventListener('qv:unauth', unauth);
    window.addEventListener('qv:recover-page', onRecover);
    window.addEventListener('online', onNetwork);
    window.addEventListener('offline', onNetwork);
    document.addEventListener('visibilitychange', onVisible);
    const connection = (navigator as Navigator & { connection?: EventTarget }).connection;
    connection?.addEventListener?.('change', onNetwork);
    connect();
    return () => {
      alive.current = false;
      setCurrentNavigation(null);
      window.removeEventListener('hashchange', onHash);
      window.removeEventListener('qv:unauth', unauth);
      window.removeEventListener('qv:recover-page', onRecover);
      window.removeEventListener('online', onNetwork);
      window.removeEventListener('offline', onNetwork);
      document.removeEventListener('visibilitychange', onVisible);
      connection?.removeEventListener?.('change', onNetwork);
      warmup.current?.controller.abort();
      cancelPrefetch();
      for (const cancel of cancelWaits.current) cancel();
    };
  }, []);

  // The boot placeholder goes once the shell knows what to show.
  useEffect(() => {
    if (connecting) return;
    let frame = 0;
    const timer = setTimeout(() => {
      frame = requestAnimationFrame(() => {
        if (alive.current && !connecting) removeBootShell();
      });
    }, 0);
    return () => {
      clearTimeout(timer);
      cancelAnimationFrame(frame);
    };
  }, [connecting]);

  // Signed in or out: mounted screens, the dashboard, the restored scroll.
  useEffect(() => {
    if (!signedIn) {
      services.stopDashboard?.();
      setMounted(new Set());
      handles.current = { ai: null, smart: null, market: null };
      return;
    }
    const tab = viewRef.current.tab;
    // The workspace's address names its view from the first moment.
    replaceHash(writeHash(viewRef.current));
    const key: LazyTab | null = tab === 'coin' ? 'ai' : tab === 'home' || tab === 'wallet' ? null : tab;
    if (key) setMounted((set) => new Set(set).add(key));
    const scrollY = captured.current?.scrollY;
    if (typeof scrollY === 'number' && captured.current?.tab === tab) scrollAfterRender(scrollY);
    startPrefetch();
  }, [signedIn]);

  // Tab watch: the dashboard hears every tab; the idle prefetch runs only on home.
  useEffect(() => {
    services.setDashboardTab?.(view.tab);
    if (signedInRef.current && view.tab === 'home') startPrefetch();
    else cancelPrefetch();
    const saved = scrollMap.current.get(view.tab) ?? 0;
    scrollAfterRender(saved);
  }, [view.tab]);

  const owner = ownerEmail() ?? '';
  let body: JSX.Element;
  if (connError && !signedIn) {
    body = (
      <UnreachablePanel
        connecting={connecting}
        offlineOwner={services.openLocalReports ? offlineOwner : ''}
        onRetry={connect}
        onOpenRecords={() => setLocalRecordsOpen(true)}
      />
    );
  } else if (!connecting && !signedIn) {
    body = <LoginVeru onAuthed={onSignedInFromForm} />;
  } else if (!signedIn) {
    body = <div class="app-connecting" aria-busy="true" />;
  } else {
    body = (
      <DesktopChrome
        view={view}
        profile={profile}
        owner={owner}
        navigation={stableNavigation}
        services={services}
        currentInterval={currentInterval}
      >
        <Workspace
          view={view}
          mounted={mounted}
          accountSection={accountSection}
          navigation={stableNavigation}
          services={services}
          handles={handles.current}
          restored={captured.current ? { symbol: initial.symbol, context: captured.current } : undefined}
        />
      </DesktopChrome>
    );
  }

  return (
    <div class={`app-shell qv-desktop${signedIn ? ' product-shell' : ''}`}>
      {body}
      {localRecordsOpen && offlineOwner && services.openLocalReports && (
        <LazyScreen
          moduleKey="localReports"
          load={services.openLocalReports}
          title={null}
          props={{ owner: offlineOwner, onClose: () => setLocalRecordsOpen(false) }}
        />
      )}
      {signedIn && <UpdateNotice />}
      <Toast />
    </div>
  );
}

function applyRoute(view: View, route: Route): View {
  switch (route.tab) {
    case 'market':
      return { ...view, tab: 'market', scene: route.scene };
    case 'coin':
      return { ...view, tab: 'coin', symbol: route.symbol };
    case 'wallet':
      return { ...view, tab: 'wallet', wallet: route.wallet };
    default:
      return { ...view, tab: route.tab };
  }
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

function UnreachablePanel(props: {
  connecting: boolean;
  offlineOwner: string;
  onRetry(): void;
  onOpenRecords(): void;
}): JSX.Element {
  return (
    <main class="app-status-screen">
      <section class="app-status-card" aria-live="polite">
        <div class="app-status-mark" aria-hidden="true">
          <svg viewBox="0 0 24 24" width="28" height="28">
            <path d="M2 8.5a15 15 0 0 1 20 0M5.5 12a10 10 0 0 1 13 0M9 15.5a5 5 0 0 1 6 0M12 19h.01" />
            <path d="M3 3l18 18" />
          </svg>
        </div>
        <h1>{translate('暂时无法连接账户')}</h1>
        <p>{translate('登录信息已保留，请检查网络后重试。')}</p>
        <div class="app-status-actions">
          <button
            type="button"
            class="qv-button qv-button-primary"
            disabled={props.connecting}
            onClick={props.onRetry}
          >
            {translate(props.connecting ? '正在连接…' : '重试连接')}
          </button>
          {props.offlineOwner && (
            <button type="button" class="qv-button" onClick={props.onOpenRecords}>
              {translate('查看本机记录')}
            </button>
          )}
        </div>
      </section>
    </main>
  );
}

interface WorkspaceProps {
  view: View;
  mounted: Set<LazyTab>;
  accountSection: string;
  navigation: ShellNavigation;
  services: ShellServices;
  handles: { ai: InterpretationHandle | null; smart: SmartHandle | null; market: MarketHandle | null };
  // The reload record's context, kept until sign-out; the interpretation view reads it when it mounts.
  restored: RestoredView | undefined;
}

// Every mounted screen stays in the document; only the shown one is visible and active.
function Workspace({
  view,
  mounted,
  accountSection,
  navigation,
  services,
  handles,
  restored,
}: WorkspaceProps): JSX.Element {
  const { Home, AccountPage } = services.screens;
  const shown = (tab: Tab) => view.tab === tab;
  const aiShown = view.tab === 'ai' || view.tab === 'coin';
  const registerAi = (handle: InterpretationHandle | null) => (handles.ai = handle);
  const registerSmart = (handle: SmartHandle | null) => (handles.smart = handle);
  const registerMarket = (handle: MarketHandle | null) => (handles.market = handle);
  const ignore = () => {};
  return (
    <>
      <section class="workspace-screen" data-screen="home" hidden={!shown('home')}>
        <Home active={shown('home')} shell={navigation} register={ignore} symbol="BTCUSDT" />
      </section>
      {mounted.has('market') && (
        <section class="workspace-screen" data-screen="market" hidden={!shown('market')}>
          <LazyScreen
            moduleKey="market"
            load={services.screens.market}
            title={SCREEN_TITLES.market}
            props={{
              active: shown('market'),
              shell: navigation,
              register: registerMarket,
              scene: view.scene,
            }}
          />
        </section>
      )}
      {mounted.has('smart') && (
        <section class="workspace-screen" data-screen="smart" hidden={!shown('smart')}>
          <LazyScreen
            moduleKey="smart"
            load={services.screens.smart}
            title={SCREEN_TITLES.smart}
            props={{ active: shown('smart'), shell: navigation, register: registerSmart }}
          />
        </section>
      )}
      {mounted.has('ai') && (
        <section class="workspace-screen" data-screen="ai" hidden={!aiShown}>
          <LazyScreen
            moduleKey="ai"
            load={services.screens.ai}
            title={view.tab === 'coin' ? SCREEN_TITLES.coin : SCREEN_TITLES.ai}
            props={{
              active: aiShown,
              shell: navigation,
              register: registerAi,
              symbol: view.symbol,
              marketOnly: view.tab === 'coin',
              restored,
            }}
          />
        </section>
      )}
      {view.tab === 'wallet' && view.wallet && (
        <section class="workspace-screen" data-screen="wallet">
          <LazyScreen
            moduleKey="wallet"
            load={services.screens.wallet}
            title={SCREEN_TITLES.wallet}
            props={{ active: true, shell: navigation, register: ignore, wallet: view.wallet }}
          />
        </section>
      )}
      {mounted.has('mine') && (
        <section class="workspace-screen" data-screen="mine" hidden={!shown('mine')}>
          <AccountPage active={shown('mine')} shell={navigation} register={ignore} section={accountSection} />
        </section>
      )}
    </>
  );
}
