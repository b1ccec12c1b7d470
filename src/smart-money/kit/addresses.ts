// Wallet addresses and the venues they belong to. An address names its family by its form; each
// family is valid on the venues that use it, and only venues with a label are shown at all.

export const PLATFORM_LABELS: ReadonlyMap<string, string> = new Map([
  ['hyperliquid', 'Hyperliquid'],
  ['lighter', 'Lighter'],
  ['gmx', 'GMX'],
  ['dydx', 'dYdX'],
  ['gtrade', 'gTrade · Arbitrum'],
  ['pacifica', 'Pacifica'],
  ['gtrade_base', 'gTrade · Base'],
  ['gtrade_polygon', 'gTrade · Polygon'],
  ['gmx_avalanche', 'GMX · Avalanche'],
  ['paradex', 'Paradex · 公开金库'],
  ['veranta', 'Veranta'],
  ['ostium', 'Ostium'],
]);

// Venues that take an EVM address (the EVM family itself is reported as hyperliquid).
const EVM_PLATFORMS = new Set([
  'hyperliquid',
  'lighter',
  'gmx',
  'gtrade',
  'gtrade_base',
  'gtrade_polygon',
  'gmx_avalanche',
  'veranta',
  'ostium',
]);

export type WalletFamily = 'hyperliquid' | 'dydx' | 'pacifica' | 'paradex' | 'none';

const EVM = /^0x[0-9a-fA-F]{40}$/;
const DYDX = /^dydx1[a-z0-9]{38,64}$/;
const BASE58 = /^[1-9A-HJ-NP-Za-km-z]{32,44}$/;
const STARK_KEY = /^0x[0-9a-fA-F]{41,64}$/;
const BASE58_ALPHABET = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz';
const PUBLIC_KEY_BYTES = 32;
// The STARK field prime: a Paradex key is a field element other than zero.
const STARK_PRIME = 2n ** 251n + 17n * 2n ** 192n + 1n;

// Whether text is base58 that decodes to exactly 32 bytes, each leading "1" being a zero byte.
function decodesTo32Bytes(text: string): boolean {
  let zeros = 0;
  while (zeros < text.length && text[zeros] === '1') zeros += 1;
  let value = 0n;
  for (const char of text.slice(zeros)) value = value * 58n + BigInt(BASE58_ALPHABET.indexOf(char));
  const valueBytes = value === 0n ? 0 : Math.ceil(value.toString(16).length / 2);
  return zeros + valueBytes === PUBLIC_KEY_BYTES;
}

export function walletPlatformOf(address: unknown): WalletFamily {
  if (typeof address !== 'string') return 'none';
  if (EVM.test(address)) return 'hyperliquid';
  if (DYDX.test(address)) return 'dydx';
  if (BASE58.test(address) && decodesTo32Bytes(address)) return 'pacifica';
  if (STARK_KEY.test(address)) {
    const value = BigInt(address);
    if (value > 0n && value < STARK_PRIME) return 'paradex';
  }
  return 'none';
}

export function isWalletOnPlatform(platform: unknown, address: unknown): boolean {
  if (typeof platform !== 'string') return false;
  const family = walletPlatformOf(address);
  if (family === 'none') return false;
  if (family === 'hyperliquid') return EVM_PLATFORMS.has(platform);
  return platform === family && PLATFORM_LABELS.has(platform);
}

// The form an address takes as a wallet key: hexadecimal ones in lower case.
export function walletKey(address: string): string {
  return address.startsWith('0x') ? address.toLowerCase() : address;
}

export function platformLabel(platform: unknown): string | undefined {
  return typeof platform === 'string' ? PLATFORM_LABELS.get(platform) : undefined;
}

export function shortAddress(address: unknown): string {
  if (typeof address !== 'string' || address === '') return '—';
  return address.length > 14 ? `${address.slice(0, 6)}…${address.slice(-4)}` : address;
}
