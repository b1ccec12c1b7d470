// What the shell takes from the screen folders and from later parts of the interface, filled in by
// the composition root. The core may not import screens, so everything screen-made arrives here;
// every member but the screens is optional and skipped while absent.
import type { ComponentType } from 'preact';
import type { MarketScene, Tab, WalletTarget } from './routes';

// Methods a screen lends the shell once it exists (each optional).
export interface InterpretationHandle {
  currentPeriod?(): string;
  updateContext?(): Record<string, unknown>;
  marketContext?(): unknown;
  restoreMarketContext?(context: unknown): void;
  setPeriod?(interval: string): void;
  root?(): HTMLElement | null;
}

export interface SmartHandle {
  showFollowing?(): void;
  captureContext?(): unknown;
  restoreContext?(context: unknown): void;
}

export interface MarketHandle {
  showNews?(): void;
  showCalendar?(): void;
}

// The navigation a screen may ask of the shell.
export interface ShellNavigation {
  navigate(tab: Tab): void;
  openCoin(asset: string): Promise<void>;
  openWallet(target: WalletTarget): Promise<void>;
  selectWalletSource(target: WalletTarget): void;
  back(): void;
  openAnalysis(target: string | { symbol: string; timeframe?: string }): void;
  openAccount(section?: string): void;
  backFromAccount(): void;
  openCalendar(): void;
  openMarketChild(scene: 'news' | 'calendar'): void;
  leaveMarketChild(): void;
  marketBack(): void;
  openMarketNews(): void;
  openFollowing(): void;
  signOut(): Promise<void>;
}

export interface ScreenProps<Handle = unknown> {
  active: boolean;
  shell: ShellNavigation;
  register(handle: Handle | null): void;
}

// The view context brought back by a reload, with the symbol it was captured on.
export interface RestoredView {
  symbol: string;
  context: unknown;
}

export interface InterpretationProps extends ScreenProps<InterpretationHandle> {
  symbol: string;
  marketOnly: boolean;
  restored?: RestoredView;
}

export interface MarketProps extends ScreenProps<MarketHandle> {
  scene: MarketScene;
}

export interface WalletProps extends ScreenProps {
  wallet: WalletTarget;
}

export interface AccountProps extends ScreenProps {
  section: string;
}

export interface HomeProps extends ScreenProps {
  symbol: string;
}

export type ScreenModule<Props> = { default: ComponentType<Props> };

export interface ShellScreens {
  Home: ComponentType<HomeProps>;
  AccountPage: ComponentType<AccountProps>;
  market: () => Promise<ScreenModule<MarketProps>>;
  smart: () => Promise<ScreenModule<ScreenProps<SmartHandle>>>;
  ai: () => Promise<ScreenModule<InterpretationProps>>;
  wallet: () => Promise<ScreenModule<WalletProps>>;
}

export interface SearchDropProps {
  mode: 'go' | 'fav';
  query: string;
  onPick(symbol: string): void;
  onClose(): void;
}

export interface NetworkBudget {
  pages: string[];
  candles: boolean;
}

export interface ShellServices {
  screens: ShellScreens;
  // Symbols.
  assetToSymbol?(asset: string): string;
  isContractSymbol?(symbol: string): boolean;
  hasContract?(symbol: string): Promise<boolean>; // rejects when the list cannot be read
  loadSymbols?(): Promise<unknown>;
  SearchDrop?: ComponentType<SearchDropProps>;
  addFavourite?(symbol: string): Promise<void>;
  // Wallets.
  isWalletOnPlatform?(platform: string, address: string): boolean;
  // Candles.
  candleSnapshotAge?(key: string): number | null; // ms since the memory snapshot was taken
  loadCandles?(symbol: string, interval: string, signal: AbortSignal): Promise<unknown>;
  readCandleSnapshot?(key: string): Promise<unknown>; // brings a stored snapshot into memory
  prefetchIntervals?(symbol: string, intervals: string[], canContinue: () => boolean): Promise<unknown>;
  networkBudget?(): NetworkBudget;
  runWhenIdle?(task: () => unknown): () => void;
  // Dashboard, smart money, settings, activity, account.
  setDashboardTab?(tab: Tab): void;
  startDashboard?(): void;
  stopDashboard?(): void;
  loadHomeInsights?(): Promise<unknown>;
  smartPrefetch?(priority: 'high' | 'low'): Promise<unknown>;
  pullUserSettings?(timeoutMs: number): Promise<unknown>;
  clearUserSettings?(): void;
  sendActivityPing?(): Promise<unknown>;
  confirmContract?(): Promise<unknown>;
  refreshAccountState?(): void;
  // Offline reading while the account is unreachable.
  readOwner?(token: string): Promise<string | null>;
  localReportSummary?(
    owner: string,
    options: { timeout: number },
  ): Promise<{ available: boolean; records: number }>;
  clearOwner?(): void;
  clearPrivateViews?(): Promise<unknown>;
  openLocalReports?(): Promise<ScreenModule<{ owner: string; onClose(): void }>>;
  // The account page's card of the reports stored on this machine.
  LocalReportCache?: ComponentType<{ owner: string }>;
}

let services: ShellServices | null = null;

export function installShellServices(value: ShellServices): void {
  services = value;
}

export function shellServices(): ShellServices {
  if (!services) throw new Error('shell services not installed');
  return services;
}

// The navigation of the mounted shell, for callers outside the component tree.
let navigation: ShellNavigation | null = null;

export function setCurrentNavigation(value: ShellNavigation | null): void {
  navigation = value;
}

export function currentNavigation(): ShellNavigation | null {
  return navigation;
}
