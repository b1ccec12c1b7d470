import { describe, expect, it } from 'vitest';
import { isWalletOnPlatform, shortAddress, walletKey, walletPlatformOf } from './addresses';

const ALPHABET = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz';

// Base58 of the bytes, each leading zero byte written as "1".
function base58(bytes: number[]): string {
  let zeros = 0;
  while (bytes[zeros] === 0) zeros += 1;
  let value = bytes.reduce((sum, byte) => sum * 256n + BigInt(byte), 0n);
  let text = '';
  while (value > 0n) {
    text = ALPHABET[Number(value % 58n)] + text;
    value /= 58n;
  }
  return '1'.repeat(zeros) + text;
}

const bytes = (count: number, first = 7) => Array.from({ length: count }, (_, i) => (i === 0 ? first : 200));
const P = 2n ** 251n + 17n * 2n ** 192n + 1n;
const stark = (value: bigint) => `0x${value.toString(16).padStart(63, '0')}`;
const EVM = '0x52908400098527886E0F7030069857D2E4169EE7';
const DYDX = `dydx1${'q'.repeat(38)}`;

describe('wallet address families', () => {
  it.each([
    ['EVM', EVM, 'hyperliquid'],
    ['dydx', DYDX, 'dydx'],
    ['dydx too short', `dydx1${'q'.repeat(10)}`, 'none'],
    ['base58 of 32 bytes', base58(bytes(32)), 'pacifica'],
    ['base58 of 31 bytes', base58(bytes(31, 255)), 'none'],
    ['base58 of 33 bytes', base58(bytes(33)), 'none'],
    ['base58 of 32 bytes with leading zero bytes', base58([0, 0, ...bytes(30, 255)]), 'pacifica'],
    ['Paradex 0', stark(0n), 'none'],
    ['Paradex 1', stark(1n), 'paradex'],
    ['Paradex P − 1', stark(P - 1n), 'paradex'],
    ['Paradex P', stark(P), 'none'],
    ['65 hex digits', `0x${'1'.repeat(65)}`, 'none'],
    ['short hex', '0x12', 'none'],
    ['not text', 42, 'none'],
  ])('%s', (_name, address, family) => {
    expect(walletPlatformOf(address)).toBe(family);
  });

  it('knows which venue takes which address', () => {
    const cases: Array<[string, string, boolean]> = [
      ['gmx', EVM, true],
      ['ostium', EVM, true],
      ['dydx', EVM, false],
      ['gmx', DYDX, false],
      ['dydx', DYDX, true],
      ['pacifica', base58(bytes(32)), true],
      ['hyperliquid', base58(bytes(32)), false],
      ['paradex', stark(P - 1n), true],
      ['unknown_venue', EVM, false],
      ['constructor', EVM, false],
    ];
    expect(cases.map(([platform, address]) => isWalletOnPlatform(platform, address))).toEqual(
      cases.map(([, , valid]) => valid),
    );
  });

  it('lower-cases hexadecimal keys and shortens long addresses', () => {
    expect(walletKey(EVM)).toBe(EVM.toLowerCase());
    expect(walletKey(base58(bytes(32)))).toBe(base58(bytes(32)));
    expect(shortAddress(EVM)).toBe('0x5290…9EE7');
    expect(shortAddress('0x123456789abc')).toBe('0x123456789abc');
    expect(shortAddress(undefined)).toBe('—');
  });
});
