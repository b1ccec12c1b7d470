import { describe, expect, it } from 'vitest';
import { isContractSymbol, parseHash, railTabFor, writeHash, type Route, type ViewForHash } from './routes';

const rules = {
  isSymbol: isContractSymbol,
  isWalletPair: (platform: string, address: string) =>
    platform === 'hyperliquid' && /^0x[0-9a-f]{40}$/i.test(address),
};
const WALLET = '0x' + 'ab'.repeat(20);

describe('parseHash', () => {
  const cases: Array<[string, Route | null]> = [
    ['', { tab: 'home' }],
    ['#', { tab: 'home' }],
    ['#/', { tab: 'home' }],
    ['#/home', { tab: 'home' }],
    ['#/market', { tab: 'market', scene: 'main' }],
    ['#/market/news', { tab: 'market', scene: 'news' }],
    ['#/market/calendar', { tab: 'market', scene: 'calendar' }],
    ['#/market/other', { tab: 'market', scene: 'main' }],
    ['#/smart', { tab: 'smart' }],
    ['#/ai', { tab: 'ai' }],
    ['#/mine', { tab: 'mine' }],
    ['#/coin/ETHUSDT', { tab: 'coin', symbol: 'ETHUSDT' }],
    ['#/coin/1000PEPEUSDT', { tab: 'coin', symbol: '1000PEPEUSDT' }],
    ['#/coin/', { tab: 'coin', symbol: 'SOLUSDT' }],
    ['#/coin', { tab: 'coin', symbol: 'SOLUSDT' }],
    ['#/coin/btcusdt', null],
    ['#/coin/BTC', null],
    ['#/coin/%E0%A4%A', null],
    ['#/coin/' + 'A'.repeat(29) + 'USDT', null],
    [
      `#/wallet/hyperliquid/${WALLET}`,
      { tab: 'wallet', wallet: { platform: 'hyperliquid', address: WALLET } },
    ],
    [`#/wallet/dydx/${WALLET}`, null],
    ['#/wallet/hyperliquid', null],
    ['#/wallet', null],
    ['#/news', null],
    ['#/register', null],
  ];
  it.each(cases)('%s', (hash, expected) => {
    expect(parseHash(hash, 'SOLUSDT', rules)).toEqual(expected);
  });
});

describe('writeHash', () => {
  const base: ViewForHash = { tab: 'home', scene: 'main', symbol: 'BTCUSDT', wallet: null };
  const cases: Array<[Partial<ViewForHash>, string]> = [
    [{ tab: 'home' }, '#/home'],
    [{ tab: 'market' }, '#/market'],
    [{ tab: 'market', scene: 'news' }, '#/market/news'],
    [{ tab: 'market', scene: 'calendar' }, '#/market/calendar'],
    [{ tab: 'smart', scene: 'news' }, '#/smart'],
    [{ tab: 'ai' }, '#/ai'],
    [{ tab: 'mine' }, '#/mine'],
    [{ tab: 'coin', symbol: 'ETHUSDT' }, '#/coin/ETHUSDT'],
    [
      { tab: 'wallet', wallet: { platform: 'hyperliquid', address: WALLET } },
      `#/wallet/hyperliquid/${WALLET}`,
    ],
  ];
  it.each(cases)('%o → %s', (fields, hash) => {
    const view = { ...base, ...fields };
    expect(writeHash(view)).toBe(hash);
    // What is written reads back as the same view.
    const route = parseHash(hash, 'XRPUSDT', rules);
    expect(route?.tab).toBe(view.tab);
  });
});

describe('railTabFor', () => {
  const cases: Array<[Parameters<typeof railTabFor>, string]> = [
    [['coin', 'smart'], 'smart'],
    [['coin', 'market'], 'market'],
    [['coin', 'home'], 'home'],
    [['wallet', 'home'], 'smart'],
    [['ai', 'smart'], 'ai'],
    [['mine', 'market'], 'mine'],
  ];
  it.each(cases)('%o lights %s', (args, expected) => {
    expect(railTabFor(...args)).toBe(expected);
  });
});
