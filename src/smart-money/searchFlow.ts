// What the search form does with a text: a complete wallet address opens its wallet once the
// service knows it; a coin opens its chart once the contract exists; everything else explains
// itself. Each step checks the caller's signal, so a newer search, a tab change or leaving the
// screen ends an older one without a word.
import { isWalletOnPlatform, walletKey, walletPlatformOf } from './kit';

export const SEARCH_MAX_LENGTH = 128;

export type SearchOutcome =
  | { kind: 'toast'; text: string }
  | { kind: 'coin'; asset: string }
  | { kind: 'wallet'; address: string; platform: string };

export interface SearchDeps {
  lookup(
    address: string,
    signal: AbortSignal,
  ): Promise<{ in_db?: boolean; address?: string; platform?: string }>;
  assetToSymbol(asset: string): string;
  isContractSymbol(symbol: string): boolean;
  hasContract(symbol: string): Promise<boolean>;
}

const isAbort = (error: unknown) => error instanceof Error && error.name === 'AbortError';
const messageOf = (error: unknown, fallback: string) =>
  error instanceof Error && error.message ? error.message : fallback;

async function searchCoin(
  text: string,
  deps: SearchDeps,
  signal: AbortSignal,
): Promise<SearchOutcome | null> {
  if (text.startsWith('0x') || text.startsWith('dydx1'))
    return { kind: 'toast', text: '请输入完整的钱包地址' };
  const symbol = deps.assetToSymbol(text);
  if (!deps.isContractSymbol(symbol)) return { kind: 'toast', text: '请输入币种代码或完整钱包地址' };
  let listed: boolean;
  try {
    listed = await deps.hasContract(symbol);
  } catch {
    return signal.aborted ? null : { kind: 'toast', text: '币种查询暂时不可用，请重试' };
  }
  if (signal.aborted) return null;
  return listed
    ? { kind: 'coin', asset: text.toUpperCase() }
    : { kind: 'toast', text: '未找到币种，请输入币种代码或完整钱包地址' };
}

async function searchWallet(
  text: string,
  deps: SearchDeps,
  signal: AbortSignal,
): Promise<SearchOutcome | null> {
  try {
    const found = await deps.lookup(text, signal);
    if (signal.aborted) return null;
    if (!found || found.in_db !== true)
      return { kind: 'toast', text: '暂未收录该地址的公开交易记录，不能据此判断其是否持仓' };
    const address = typeof found.address === 'string' && found.address ? found.address : walletKey(text);
    if (!isWalletOnPlatform(found.platform, address))
      return { kind: 'toast', text: '地址来源暂时无法识别，请重试' };
    return { kind: 'wallet', address: walletKey(address), platform: found.platform as string };
  } catch (error) {
    if (signal.aborted || isAbort(error)) return null;
    return { kind: 'toast', text: messageOf(error, '地址不可用') };
  }
}

// null: nothing to do (an empty text, or the search was cancelled).
export async function runSearch(
  input: string,
  deps: SearchDeps,
  signal: AbortSignal,
): Promise<SearchOutcome | null> {
  const text = input.slice(0, SEARCH_MAX_LENGTH).trim();
  if (text === '' || signal.aborted) return null;
  return walletPlatformOf(text) === 'none'
    ? searchCoin(text, deps, signal)
    : searchWallet(text, deps, signal);
}
