// Stand-ins used while the symbol catalogue is not supplied: the same rules in their smallest form,
// so that routes and openCoin work from the first build.
import { request } from '../api/serviceClient';
import { isContractSymbol } from './routes';

const THOUSAND_PREFIXED = new Set(['PEPE', 'BONK', 'FLOKI', 'SHIB']);
const LIST_REUSE_MS = 300_000;

export function fallbackAssetToSymbol(asset: string): string {
  let base = asset.trim().toUpperCase();
  if (base.endsWith('USDT')) base = base.slice(0, -4);
  const unprefixed = base.startsWith('K') ? base.slice(1) : base;
  if (THOUSAND_PREFIXED.has(base)) base = `1000${base}`;
  else if (THOUSAND_PREFIXED.has(unprefixed)) base = `1000${unprefixed}`;
  return `${base}USDT`;
}

let listed: { at: number; symbols: Set<string> } | null = null;
let reading: Promise<Set<string>> | null = null;

async function readListed(): Promise<Set<string>> {
  const answer = await request<{ items?: unknown }>('/symbols');
  const items = Array.isArray(answer?.items) ? answer.items : [];
  const symbols = new Set<string>();
  for (const item of items) {
    const symbol = (item as { symbol?: unknown } | null)?.symbol;
    if (isContractSymbol(symbol)) symbols.add(symbol);
  }
  listed = { at: Date.now(), symbols };
  return symbols;
}

// The listed contracts, reused for five minutes, one request at a time; rejects when unreadable.
export async function fallbackHasContract(symbol: string): Promise<boolean> {
  if (listed && Date.now() - listed.at < LIST_REUSE_MS) return listed.symbols.has(symbol);
  reading ??= readListed().finally(() => {
    reading = null;
  });
  return (await reading).has(symbol);
}
