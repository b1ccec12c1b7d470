// The root of the interface: the four top-level states (connecting, account unreachable, signed
// out, signed in), the app-wide events, and the effects of navigation (history, return stack, scroll,
// screen handles) around the view steps of navigation.ts. Warm-ups live in warmup.ts, the mounted
// screens in Workspace.tsx.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { dispatchAppEvent, listen } from '../appEvents';
import { LoginVeru } from '../session/LoginVeru';
import type { Profile } from '../session/sessionManager';
import { currentToken, loadProfile, logout, ownerEmail, restoreSession, session } from '../session/session';
import { isDesktopHost } from '../desktop/host';
import { removeBootShell, mark } from './bootShell';
import { attemptConnection, CONNECT_TIMEOUT_MS, CONNECT_TIMEOUT_TEXT } from './connection';
import { DesktopChrome } from './DesktopChrome';
import { dialogStack } from './dialogStack';
import { LazyScreen, loadModule } from './lazyScreen';
import { nextView, type NavigationAction, type View } from './navigation';
import { afterRender, historyState, replaceHash, whenPresent } from './navigationHelpers';
import { ReturnStack, pointMatches, type ReturnPoint } from './returnStack';
import { takeReloadRecord, writeReloadRecord, type CapturedContext } from './reloadRecord';
import {
  isContractSymbol,
  parseHash,
  RESTORABLE_TABS,
  writeHash,
  type MarketScene,
  type Tab,
} from './routes';
import {
  setCurrentNavigation,
  shellServices,
  type InterpretationHandle,
  type ShellNavigation,
  type ShellServices,
} from './shellServices';
import { fallbackAssetToSymbol, fallbackHasContract } from './symbolFallbacks';
import { Toast } from '../../ui/Toast';
import { UnreachablePanel } from './UnreachablePanel';
import { UpdateNotice } from './UpdateNotice';
import { createWarmup, pageVisible } from './warmup';
import { Workspace, type LazyTab, type ScreenHandles } from './Workspace';
import './shell.css';

const DEFAULT_INTERVAL = '15m';
const BUSY_TEXT = '请先处理正在进行的任务或未发送的提问，再重新打开';

function routeRules(services: ShellServices) {
  return {
    isSymbol: services.isContractSymbol ?? isContractSymbol,
    // Without the wallet rules no wallet route is taken.
    isWalletPair: services.isWalletOnPlatform ?? (() => false),
  };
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
    const view = route ? nextView(base, { kind: 'route', route }, rules) : base;
    return { view, context: record.context, symbol: record.symbol };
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
  const handles = useRef<ScreenHandles>({ ai: null, smart: null, market: null });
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

  function step(action: NavigationAction): void {
    setView(nextView(viewRef.current, action, rules));
  }

  function currentInterval(): string {
    const fromView = handles.current.ai?.currentPeriod?.();
    if (fromView) return fromView;
    const fromContext = captured.current?.timeframe;
    return typeof fromContext === 'string' && fromContext ? fromContext : DEFAULT_INTERVAL;
  }

  const [warmup] = useState(() =>
    createWarmup({
      services,
      alive: () => alive.current,
      signedIn: () => signedInRef.current,
      tab: () => viewRef.current.tab,
      symbol: () => viewRef.current.symbol,
      interval: currentInterval,
    }),
  );
  const { warm, warmCandles, startPrefetch, cancelPrefetch } = warmup;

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
      step({ kind: 'navigate', tab });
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
      step({ kind: 'openCoin', symbol });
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
      const next = nextView(viewRef.current, { kind: 'openWallet', wallet: target }, rules);
      if (next === viewRef.current) return;
      pushReturnPoint();
      scrollMap.current.set('wallet', 0);
      setView(next);
      scrollMap.current.set('wallet', 0);
      scrollAfterRender(0);
    },
    selectWalletSource(target) {
      const next = nextView(viewRef.current, { kind: 'selectWalletSource', wallet: target }, rules);
      if (next === viewRef.current) return;
      navGen.current += 1;
      setView(next);
    },
    back() {
      navGen.current += 1;
      if (returns.current.size > 0) {
        window.history.back();
        return;
      }
      navigation.navigate(nextView(viewRef.current, { kind: 'back' }, rules).tab);
    },
    openAnalysis(target) {
      navGen.current += 1;
      const symbol = typeof target === 'string' ? target : target.symbol;
      const timeframe = typeof target === 'string' ? undefined : target.timeframe;
      step({ kind: 'openAnalysis', symbol });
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
        if (remembered.tab === 'market') step({ kind: 'scene', scene: remembered.scene });
        scrollMap.current.set(remembered.tab, remembered.scroll);
        scrollAfterRender(remembered.scroll);
        return;
      }
      navigation.back();
    },
    openCalendar() {
      calendarReturn.current = { tab: viewRef.current.tab, scroll: window.scrollY };
      navigation.navigate('market');
      step({ kind: 'scene', scene: 'calendar' });
    },
    openMarketChild(scene) {
      const next = nextView(viewRef.current, { kind: 'scene', scene }, rules);
      viewRef.current = next;
      setViewState(next);
      window.history.pushState({ marketChild: true }, '', writeHash(next));
    },
    leaveMarketChild() {
      if (historyState()?.marketChild) window.history.back();
      else step({ kind: 'scene', scene: 'main' });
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
    const next = nextView(current, { kind: 'route', route }, rules);
    const point = returns.current.peek();
    if (point && pointMatches(point, { tab: next.tab, symbol: next.symbol, wallet: next.wallet })) {
      returns.current.pop();
      scrollMap.current.set(point.tab, point.scroll);
      setView(nextView(current, { kind: 'returnTo', point }, rules));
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
    const next = nextView(viewRef.current, { kind: 'signedOut' }, rules);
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
    const onNetwork = () => {
      if (signedInRef.current && viewRef.current.tab === 'home') startPrefetch();
      else cancelPrefetch();
    };
    const onVisible = () => {
      if (!pageVisible()) return;
      if (signedInRef.current && viewRef.current.tab === 'home') startPrefetch();
    };
    const connection = (navigator as Navigator & { connection?: EventTarget }).connection;
    const stops = [
      listen(window, 'hashchange', () => applyHash()),
      listen(window, 'qv:unauth', () => onUnauth()),
      listen(window, 'qv:recover-page', () => recoverPage()),
      listen(window, 'online', onNetwork),
      listen(window, 'offline', onNetwork),
      listen(document, 'visibilitychange', onVisible),
      ...(connection?.addEventListener ? [listen(connection, 'change', onNetwork)] : []),
    ];
    connect();
    return () => {
      alive.current = false;
      setCurrentNavigation(null);
      for (const stop of stops) stop();
      warmup.stop();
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
