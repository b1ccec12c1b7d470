import { describe, expect, it } from 'vitest';
import { nextView, SIGNED_OUT_VIEW, type NavigationAction, type View } from './navigation';
import { isContractSymbol } from './routes';

const rules = {
  isSymbol: isContractSymbol,
  isWalletPair: (platform: string, address: string) =>
    platform === 'hyperliquid' && /^0x[0-9a-f]{40}$/i.test(address),
};
const WALLET = { platform: 'hyperliquid', address: '0x' + 'ab'.repeat(20) };
const OTHER_SOURCE = { platform: 'hyperliquid', address: WALLET.address };

const base: View = { tab: 'home', scene: 'main', symbol: 'BTCUSDT', wallet: null, detailOrigin: 'home' };
const at = (fields: Partial<View>): View => ({ ...base, ...fields });

describe('nextView', () => {
  const cases: Array<[string, View, NavigationAction, View]> = [
    [
      'navigate keeps the rest of the view',
      at({ symbol: 'ETHUSDT' }),
      { kind: 'navigate', tab: 'smart' },
      at({ tab: 'smart', symbol: 'ETHUSDT' }),
    ],
    [
      'navigate to market shows its main scene',
      at({ scene: 'news' }),
      { kind: 'navigate', tab: 'market' },
      at({ tab: 'market' }),
    ],
    [
      'navigate elsewhere leaves the scene',
      at({ scene: 'news' }),
      { kind: 'navigate', tab: 'ai' },
      at({ tab: 'ai', scene: 'news' }),
    ],
    [
      'route to a market scene',
      base,
      { kind: 'route', route: { tab: 'market', scene: 'calendar' } },
      at({ tab: 'market', scene: 'calendar' }),
    ],
    [
      'route to a coin',
      base,
      { kind: 'route', route: { tab: 'coin', symbol: 'SOLUSDT' } },
      at({ tab: 'coin', symbol: 'SOLUSDT' }),
    ],
    [
      'route to a wallet',
      base,
      { kind: 'route', route: { tab: 'wallet', wallet: WALLET } },
      at({ tab: 'wallet', wallet: WALLET }),
    ],
    [
      'route to a plain tab',
      at({ tab: 'coin' }),
      { kind: 'route', route: { tab: 'mine' } },
      at({ tab: 'mine' }),
    ],
    [
      'a coin from home comes back home',
      base,
      { kind: 'openCoin', symbol: 'ETHUSDT' },
      at({ tab: 'coin', symbol: 'ETHUSDT' }),
    ],
    [
      'a coin from market',
      at({ tab: 'market' }),
      { kind: 'openCoin', symbol: 'ETHUSDT' },
      at({ tab: 'coin', symbol: 'ETHUSDT', detailOrigin: 'market' }),
    ],
    [
      'a coin from a wallet belongs to smart',
      at({ tab: 'wallet', wallet: WALLET }),
      { kind: 'openCoin', symbol: 'ETHUSDT' },
      at({ tab: 'coin', symbol: 'ETHUSDT', wallet: WALLET, detailOrigin: 'smart' }),
    ],
    [
      'a coin opened from a coin comes back home',
      at({ tab: 'coin', detailOrigin: 'market' }),
      { kind: 'openCoin', symbol: 'ETHUSDT' },
      at({ tab: 'coin', symbol: 'ETHUSDT' }),
    ],
    [
      'a wallet',
      at({ tab: 'smart' }),
      { kind: 'openWallet', wallet: WALLET },
      at({ tab: 'wallet', wallet: WALLET }),
    ],
    [
      'the wallet source of the shown wallet',
      at({ tab: 'wallet', wallet: { platform: 'dydx', address: WALLET.address } }),
      { kind: 'selectWalletSource', wallet: OTHER_SOURCE },
      at({ tab: 'wallet', wallet: OTHER_SOURCE }),
    ],
    [
      'analysis of a valid symbol',
      base,
      { kind: 'openAnalysis', symbol: 'ETHUSDT' },
      at({ tab: 'ai', symbol: 'ETHUSDT' }),
    ],
    [
      'analysis of an invalid symbol keeps the symbol',
      base,
      { kind: 'openAnalysis', symbol: 'ethusdt' },
      at({ tab: 'ai' }),
    ],
    ['analysis without a symbol', base, { kind: 'openAnalysis', symbol: '' }, at({ tab: 'ai' })],
    [
      'a market scene',
      at({ tab: 'market' }),
      { kind: 'scene', scene: 'news' },
      at({ tab: 'market', scene: 'news' }),
    ],
    [
      'back from a wallet goes to smart',
      at({ tab: 'wallet', wallet: WALLET }),
      { kind: 'back' },
      at({ tab: 'smart', wallet: WALLET }),
    ],
    [
      'back from a coin goes to its origin',
      at({ tab: 'coin', detailOrigin: 'smart' }),
      { kind: 'back' },
      at({ tab: 'smart', detailOrigin: 'smart' }),
    ],
    [
      'back from a coin opened in market shows market main',
      at({ tab: 'coin', scene: 'news', detailOrigin: 'market' }),
      { kind: 'back' },
      at({ tab: 'market', detailOrigin: 'market' }),
    ],
    ['back elsewhere goes home', at({ tab: 'mine' }), { kind: 'back' }, base],
    [
      'a return point brings its view back under the current scene',
      at({ tab: 'coin', symbol: 'ETHUSDT', scene: 'news' }),
      {
        kind: 'returnTo',
        point: {
          tab: 'wallet',
          symbol: 'SOLUSDT',
          scroll: 120,
          wallet: WALLET,
          detailOrigin: 'smart',
          coinContext: 1,
          smartContext: 2,
        },
      },
      { tab: 'wallet', scene: 'news', symbol: 'SOLUSDT', wallet: WALLET, detailOrigin: 'smart' },
    ],
    [
      'signing out resets everything',
      at({ tab: 'coin', symbol: 'ETHUSDT', scene: 'news', wallet: WALLET, detailOrigin: 'market' }),
      { kind: 'signedOut' },
      SIGNED_OUT_VIEW,
    ],
  ];
  it.each(cases)('%s', (_name, view, action, expected) => {
    expect(nextView(view, action, rules)).toEqual(expected);
  });

  // The shell tells a refused step by the unchanged view object.
  const refused: Array<[string, View, NavigationAction]> = [
    [
      'a wallet on a platform that has no such address',
      at({ tab: 'smart' }),
      { kind: 'openWallet', wallet: { platform: 'dydx', address: WALLET.address } },
    ],
    [
      'a source while no wallet is shown',
      at({ tab: 'smart' }),
      { kind: 'selectWalletSource', wallet: WALLET },
    ],
    [
      'a source of another wallet',
      at({ tab: 'wallet', wallet: WALLET }),
      { kind: 'selectWalletSource', wallet: { platform: 'hyperliquid', address: '0x' + 'cd'.repeat(20) } },
    ],
    [
      'a source on a platform that has no such address',
      at({ tab: 'wallet', wallet: WALLET }),
      { kind: 'selectWalletSource', wallet: { platform: 'dydx', address: WALLET.address } },
    ],
  ];
  it.each(refused)('refuses %s', (_name, view, action) => {
    expect(nextView(view, action, rules)).toBe(view);
  });

  it('copies the wallet it is given, so a caller changing its own object changes no view', () => {
    const target = { ...WALLET };
    const view = nextView(at({ tab: 'smart' }), { kind: 'openWallet', wallet: target }, rules);
    target.address = 'changed';
    expect(view.wallet).toEqual(WALLET);
  });

  it('hands out a fresh signed-out view each time', () => {
    const first = nextView(base, { kind: 'signedOut' }, rules);
    first.symbol = 'ETHUSDT';
    expect(nextView(base, { kind: 'signedOut' }, rules).symbol).toBe('BTCUSDT');
  });
});
