// The interface's entry module: the composition root. It wires the screens and the later parts
// into the shell, starts the host integration, theme and language, and mounts the shell.
import './ui/base.css';
import { render } from 'preact';
import { AppShell } from './core/shell/AppShell';
import { installShellServices, type ShellServices } from './core/shell/shellServices';
import { clearAccountLocalData, pingActivity, pullSettings } from './core/settings/settingsStore';
import { installDialogStack } from './core/shell/dialogStack';
import { installTheme } from './core/shell/theme';
import { applyStoredReportWidth } from './core/shell/reportWidth';
import { Home } from './market/home/Home';
import { AccountPage } from './account/AccountPage';
import { isDesktopHost } from './core/desktop/host';
import { installDesktopIntegration } from './core/desktop/desktopIntegration';
import { startNativeSmokeIfEnabled } from './core/nativeSmoke/startNativeSmoke';
import { initLanguage } from './core/language/language';
import { restoreSession } from './core/session/session';
import { clearPrivateViews, localReportSummary } from './core/cache/viewRecords';
import { clearOwner, readOwner } from './core/cache/offlineOwner';
import { installCacheListeners } from './core/cache/listeners';
import { symbolServices } from './market/symbols/shellAdapters';
import { isWalletOnPlatform, smartMoney } from './smart-money/kit';
// Only the budget rule itself: the rest of the candle loader stays in the chart's chunk.
import { currentNetworkBudget } from './market/candles/networkBudget';
import { lazyChunk } from './core/lazyChunk';
import { LocalReportCache } from './interpretation/library/LocalReportCache';

document.documentElement.dataset.qvPlatform = 'desktop';
void restoreSession();

// The candle loader comes with the chart's own chunk; the shell's warm-ups load it on first use, and
// until then no memory snapshot can exist.
let candles: typeof import('./market/candles') | null = null;
const candleModule = async () => (candles ??= await import('./market/candles'));
const candleServices = {
  candleSnapshotAge: (key: string) => {
    const snapshot = candles?.peekSnapshot(key);
    return snapshot ? Date.now() - snapshot.at : null;
  },
  loadCandles: async (symbol: string, interval: string, signal: AbortSignal) =>
    (await candleModule()).loadCandles(symbol, interval, { signal }),
  readCandleSnapshot: async (key: string) => (await candleModule()).readSnapshot(key),
  // The shell names exactly the intervals it wants warmed (on home: the one the coin screen opens
  // on), so the loader's own list of main intervals is not added. The connection may turn slow or
  // metered while the job runs: every step asks the budget again.
  prefetchIntervals: async (symbol: string, intervals: string[], canContinue: () => boolean) =>
    (await candleModule()).prefetchIntervals(symbol, {
      interval: intervals[0],
      periods: intervals,
      canContinue: () => canContinue() && currentNetworkBudget().candles,
    }),
  networkBudget: () => {
    const budget = currentNetworkBudget();
    return { pages: [...budget.pages], candles: budget.candles };
  },
} satisfies Partial<ShellServices>;

// The interpretation client comes in its own chunk; the shell warms its contract cache after
// sign-in and start-up, and the first analysis finds the same client already loaded.
const interpretation = lazyChunk(() => import('./interpretation/interpretationService'));
const interpretationServices = {
  confirmContract: async () => (await interpretation()).interpretationClient.ensureClientContract(),
} satisfies Partial<ShellServices>;

// Screens of later parts arrive here; until then each is a plain titled frame, loaded through the
// same lazy mechanism under its module name.
const services: ShellServices = {
  screens: {
    Home,
    AccountPage,
    market: () => import('./market/screen/Market'),
    smart: () => import('./smart-money/SmartMoney'),
    ai: () => import('./interpretation/AIVeru'),
    wallet: () => import('./smart-money/WalletObservation'),
  },
  readOwner: async (token) => (await readOwner(token)) ?? null,
  localReportSummary: (owner, options) => localReportSummary(owner, options),
  clearOwner,
  clearPrivateViews,
  openLocalReports: () => import('./interpretation/library/LocalReportLibrary'),
  LocalReportCache,
  isWalletOnPlatform,
  smartPrefetch: (priority) => smartMoney.prefetch({ priority }),
  pullUserSettings: (timeoutMs) => pullSettings({ timeout: timeoutMs }),
  sendActivityPing: () => pingActivity(),
  clearUserSettings: () => clearAccountLocalData(),
  loadHomeInsights: () => smartMoney.loadHomeInsights(),
  ...symbolServices,
  ...candleServices,
  ...interpretationServices,
};
installShellServices(services);
installCacheListeners();

installTheme();
applyStoredReportWidth();

// Under WebDriver automation only: lets the end-to-end tests and benchmarks reach the bridges and
// the shell.
declare global {
  interface Window {
    __qvAutomation?: {
      net(): Promise<typeof import('./core/net/automationHooks')>;
      shell(): Promise<typeof import('./core/shell/automationShell')>;
      candles(): Promise<typeof import('./market/candles/automationHooks')>;
      symbols(): Promise<typeof import('./market/symbols/automationHooks')>;
      chart(): Promise<typeof import('./market/chart/automationHooks')>;
      interpretation(): Promise<typeof import('./interpretation/automationHooks')>;
    };
  }
}
if (isDesktopHost() && navigator.webdriver) {
  window.__qvAutomation = {
    net: () => import('./core/net/automationHooks'),
    shell: () => import('./core/shell/automationShell'),
    candles: () => import('./market/candles/automationHooks'),
    symbols: () => import('./market/symbols/automationHooks'),
    chart: () => import('./market/chart/automationHooks'),
    interpretation: () => import('./interpretation/automationHooks'),
  };
}
if (isDesktopHost() && navigator.webdriver) void import('./core/ticks/automationHooks');
if (isDesktopHost() && navigator.webdriver) void import('./core/cache/automationHooks');

// The root mounts once the language has settled, loaded or not (texts then stay in Chinese); then
// the dialog manager and the host integration start.
void initLanguage()
  .catch(() => {})
  .finally(() => {
    const root = document.getElementById('app');
    if (root) render(<AppShell />, root);
    installDialogStack();
    if (isDesktopHost()) installDesktopIntegration();
    void startNativeSmokeIfEnabled();
  });
