import { describe, expect, it, vi } from 'vitest';
import { assetToSymbol, isContractSymbol } from '../market/symbols/symbolRules';
import { runSearch, type SearchDeps } from './searchFlow';

const EVM = `0x${'Ab'.repeat(20)}`;
const DYDX = `dydx1${'q'.repeat(38)}`;

function deps(overrides: Partial<SearchDeps> = {}): SearchDeps {
  return {
    lookup: vi.fn(async (address: string) => ({ in_db: true, address, platform: 'hyperliquid' })),
    assetToSymbol,
    isContractSymbol,
    hasContract: vi.fn(async (symbol: string) => symbol === '1000PEPEUSDT' || symbol === 'BTCUSDT'),
    ...overrides,
  };
}

describe('search', () => {
  it.each<[string, string, Partial<SearchDeps>, unknown]>([
    ['a cut hexadecimal address', '0x12', {}, { kind: 'toast', text: '请输入完整的钱包地址' }],
    ['a cut dYdX address', 'dydx1abc', {}, { kind: 'toast', text: '请输入完整的钱包地址' }],
    ['no coin code', '比特币?', {}, { kind: 'toast', text: '请输入币种代码或完整钱包地址' }],
    ['a listed coin', ' pepe ', {}, { kind: 'coin', asset: 'PEPE' }],
    ['an unlisted coin', 'NOPE', {}, { kind: 'toast', text: '未找到币种，请输入币种代码或完整钱包地址' }],
    [
      'an unreadable contract list',
      'BTC',
      { hasContract: async () => Promise.reject(new Error('offline')) },
      { kind: 'toast', text: '币种查询暂时不可用，请重试' },
    ],
    ['a known wallet', EVM, {}, { kind: 'wallet', address: EVM.toLowerCase(), platform: 'hyperliquid' }],
    [
      'a dYdX wallet',
      DYDX,
      { lookup: async () => ({ in_db: true, address: DYDX, platform: 'dydx' }) },
      { kind: 'wallet', address: DYDX, platform: 'dydx' },
    ],
    [
      'an address the service does not hold',
      EVM,
      { lookup: async () => ({ in_db: false }) },
      { kind: 'toast', text: '暂未收录该地址的公开交易记录，不能据此判断其是否持仓' },
    ],
    [
      'an address not valid on the answered venue',
      EVM,
      { lookup: async () => ({ in_db: true, address: EVM, platform: 'dydx' }) },
      { kind: 'toast', text: '地址来源暂时无法识别，请重试' },
    ],
    [
      'a lookup failure with a message',
      EVM,
      { lookup: async () => Promise.reject(new Error('服务繁忙')) },
      { kind: 'toast', text: '服务繁忙' },
    ],
    [
      'a lookup failure without one',
      EVM,
      { lookup: async () => Promise.reject(new Error('')) },
      { kind: 'toast', text: '地址不可用' },
    ],
    ['an empty text', '   ', {}, null],
  ])('%s', async (_name, text, overrides, outcome) => {
    expect(await runSearch(text, deps(overrides), new AbortController().signal)).toEqual(outcome);
  });

  it('reads at most 128 characters', async () => {
    const outcome = await runSearch(`${EVM}${' '.repeat(100)}x`, deps(), new AbortController().signal);
    // 42 + 86 spaces: the trailing "x" is cut, so the address stands alone.
    expect(outcome).toEqual({ kind: 'wallet', address: EVM.toLowerCase(), platform: 'hyperliquid' });
  });

  it.each([
    ['while the coin is checked', 'PEPE', 'hasContract'],
    ['while the address is looked up', EVM, 'lookup'],
  ] as const)('a cancelled search ends silently %s', async (_name, text, step) => {
    const controller = new AbortController();
    const stepDeps = deps({
      [step]: vi.fn(() => {
        controller.abort();
        return step === 'lookup'
          ? Promise.reject(new DOMException('gone', 'AbortError'))
          : Promise.resolve(true);
      }),
    });
    expect(await runSearch(text, stepDeps, controller.signal)).toBeNull();
  });
});
