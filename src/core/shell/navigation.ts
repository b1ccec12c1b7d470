// The workspace's view and how each navigation step changes it, as one pure function: the shell
// adds the effects (history, scroll, warm-ups, screen handles) around it.
import type { ReturnPoint } from './returnStack';
import {
  detailOriginFor,
  type DetailOrigin,
  type MarketScene,
  type Route,
  type RouteRules,
  type Tab,
  type WalletTarget,
} from './routes';

export interface View {
  tab: Tab;
  scene: MarketScene;
  symbol: string;
  wallet: WalletTarget | null;
  detailOrigin: DetailOrigin;
}

export type NavigationAction =
  | { kind: 'navigate'; tab: Tab }
  | { kind: 'route'; route: Route }
  | { kind: 'openCoin'; symbol: string }
  | { kind: 'openWallet'; wallet: WalletTarget }
  | { kind: 'selectWalletSource'; wallet: WalletTarget }
  | { kind: 'openAnalysis'; symbol: string }
  | { kind: 'scene'; scene: MarketScene }
  // Back with no return point left: up from a detail view, else home.
  | { kind: 'back' }
  // Back to the view a return point left; the market scene stays as it is.
  | { kind: 'returnTo'; point: ReturnPoint }
  | { kind: 'signedOut' };

export const SIGNED_OUT_VIEW: View = {
  tab: 'home',
  scene: 'main',
  symbol: 'BTCUSDT',
  wallet: null,
  detailOrigin: 'home',
};

// Answers the same view object when the action does not apply to it, so that the caller can tell
// a refused step from a taken one.
export function nextView(view: View, action: NavigationAction, rules: RouteRules): View {
  switch (action.kind) {
    case 'navigate':
      return action.tab === 'market'
        ? { ...view, tab: 'market', scene: 'main' }
        : { ...view, tab: action.tab };
    case 'route':
      return applyRoute(view, action.route);
    case 'openCoin':
      return { ...view, tab: 'coin', symbol: action.symbol, detailOrigin: detailOriginFor(view.tab) };
    case 'openWallet':
      if (!rules.isWalletPair(action.wallet.platform, action.wallet.address)) return view;
      return { ...view, tab: 'wallet', wallet: { ...action.wallet } };
    case 'selectWalletSource':
      if (view.tab !== 'wallet' || view.wallet?.address !== action.wallet.address) return view;
      if (!rules.isWalletPair(action.wallet.platform, action.wallet.address)) return view;
      return { ...view, wallet: { ...action.wallet } };
    case 'openAnalysis':
      return action.symbol && rules.isSymbol(action.symbol)
        ? { ...view, tab: 'ai', symbol: action.symbol }
        : { ...view, tab: 'ai' };
    case 'scene':
      return { ...view, scene: action.scene };
    case 'back':
      return nextView(view, { kind: 'navigate', tab: backTab(view) }, rules);
    case 'returnTo': {
      const { tab, symbol, wallet, detailOrigin } = action.point;
      return { tab, scene: view.scene, symbol, wallet, detailOrigin };
    }
    case 'signedOut':
      return { ...SIGNED_OUT_VIEW };
  }
}

function backTab(view: View): Tab {
  if (view.tab === 'wallet') return 'smart';
  if (view.tab === 'coin') return view.detailOrigin;
  return 'home';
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
