// The workspace's hash routes: reading a location hash into a view and writing a view back.

export type Tab = 'home' | 'market' | 'smart' | 'ai' | 'mine' | 'coin' | 'wallet';
export type MarketScene = 'main' | 'news' | 'calendar';
export type RailTab = 'home' | 'market' | 'smart' | 'ai';
export type DetailOrigin = 'home' | 'market' | 'smart';

export interface WalletTarget {
  platform: string;
  address: string;
}

export type Route =
  | { tab: 'home' | 'smart' | 'ai' | 'mine' }
  | { tab: 'market'; scene: MarketScene }
  | { tab: 'coin'; symbol: string }
  | { tab: 'wallet'; wallet: WalletTarget };

export interface RouteRules {
  isSymbol(symbol: string): boolean;
  isWalletPair(platform: string, address: string): boolean;
}

export const TABS: readonly Tab[] = ['home', 'market', 'smart', 'ai', 'mine', 'coin', 'wallet'];
// Tabs a captured context may name for the first view after a reload.
export const RESTORABLE_TABS: readonly Tab[] = ['home', 'market', 'smart', 'ai', 'mine'];

export function isTab(value: unknown): value is Tab {
  return typeof value === 'string' && (TABS as readonly string[]).includes(value);
}

// A contract symbol: upper case, ends in "USDT", a base of 1 to 28 letters or digits.
export function isContractSymbol(value: unknown): value is string {
  if (typeof value !== 'string' || value !== value.toUpperCase() || !value.endsWith('USDT')) return false;
  return /^[\p{L}\p{Nd}]{1,28}$/u.test(value.slice(0, -4));
}

function decode(segment: string): string | null {
  try {
    return decodeURIComponent(segment);
  } catch {
    return null;
  }
}

// Answers null for a hash the workspace ignores (the view then stays as it is). `currentSymbol`
// fills a coin route without a symbol.
export function parseHash(hash: string, currentSymbol: string, rules: RouteRules): Route | null {
  const path = hash.replace(/^#/, '').replace(/^\//, '');
  const segments = path === '' ? [] : path.split('/');
  const first = segments[0] ?? 'home';
  switch (first) {
    case '':
    case 'home':
      return { tab: 'home' };
    case 'smart':
    case 'ai':
    case 'mine':
      return { tab: first };
    case 'market': {
      const second = segments[1];
      const scene: MarketScene = second === 'news' || second === 'calendar' ? second : 'main';
      return { tab: 'market', scene };
    }
    case 'coin': {
      const raw = segments[1] ?? '';
      if (raw === '') return { tab: 'coin', symbol: currentSymbol };
      const symbol = decode(raw);
      return symbol !== null && rules.isSymbol(symbol) ? { tab: 'coin', symbol } : null;
    }
    case 'wallet': {
      const platform = decode(segments[1] ?? '');
      const address = decode(segments.slice(2).join('/'));
      if (!platform || !address || !rules.isWalletPair(platform, address)) return null;
      return { tab: 'wallet', wallet: { platform, address } };
    }
    default:
      return null;
  }
}

export interface ViewForHash {
  tab: Tab;
  scene: MarketScene;
  symbol: string;
  wallet: WalletTarget | null;
}

export function writeHash(view: ViewForHash): string {
  switch (view.tab) {
    case 'market':
      return view.scene === 'main' ? '#/market' : `#/market/${view.scene}`;
    case 'coin':
      return `#/coin/${encodeURIComponent(view.symbol)}`;
    case 'wallet':
      return view.wallet ? `#/wallet/${view.wallet.platform}/${view.wallet.address}` : '#/wallet';
    default:
      return `#/${view.tab}`;
  }
}

// The rail entry lit for a view: a coin lights the tab it was opened from, a wallet lights smart.
// The account page lights no rail entry.
export function railTabFor(tab: Tab, detailOrigin: DetailOrigin): RailTab | 'mine' {
  if (tab === 'coin') return detailOrigin === 'market' || detailOrigin === 'smart' ? detailOrigin : 'home';
  if (tab === 'wallet') return 'smart';
  return tab;
}

export function detailOriginFor(tab: Tab): DetailOrigin {
  if (tab === 'smart' || tab === 'wallet') return 'smart';
  if (tab === 'market') return 'market';
  return 'home';
}
