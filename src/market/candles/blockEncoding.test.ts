import { describe, expect, it } from 'vitest';
import { digestHex, utf8Bytes } from './blockEncoding';

// Deterministic texts: mostly checksum-like ASCII, some with characters from further up, lone
// surrogates included, so that both the ASCII copy and the TextEncoder path are exercised.
function randomTexts(count: number, seed: number): string[] {
  let state = seed;
  const next = (limit: number) => {
    state = (Math.imul(state, 1_103_515_245) + 12_345) >>> 0;
    return state % limit;
  };
  const alphabets = [
    '{}[]":,.-+e0123456789timeopnhglcsvu',
    '\u0000\u007f\u0080\u07ff\u0800é中€',
    '\ud83d\ude00\ud800\udfff',
  ];
  return Array.from({ length: count }, (_, index) => {
    const length = next(index % 7 === 0 ? 20_000 : 300);
    const mixed = index % 3 !== 0;
    let text = '';
    for (let char = 0; char < length; char += 1) {
      const alphabet = alphabets[mixed && next(50) === 0 ? 1 + next(2) : 0] as string;
      text += alphabet[next(alphabet.length)];
    }
    return text;
  });
}

// The plain way: TextEncoder bytes into WebCrypto, hex digit pairs joined.
async function plainDigest(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

describe('checksum bytes', () => {
  it.each([
    ['empty', ''],
    ['ASCII up to 0x7f', 'a\u007f'],
    ['0x80 after an ASCII run', `${'x'.repeat(1000)}\u0080`],
    ['a two-byte character at the end', '[{"time":60}]é'],
    ['a surrogate pair', 'a\ud83d\ude00b'],
    ['a lone high surrogate', 'a\ud800'],
    ['a lone low surrogate', '\udc00z'],
  ])('%s: the same bytes as TextEncoder', (_name, text) => {
    expect(Array.from(utf8Bytes(text))).toEqual(Array.from(new TextEncoder().encode(text)));
  });

  it('gives the same bytes as TextEncoder on random texts', () => {
    // Compared as plain arrays: jsdom's TextEncoder answers arrays of another realm.
    for (const text of randomTexts(60, 7))
      expect(Array.from(utf8Bytes(text))).toEqual(Array.from(new TextEncoder().encode(text)));
  });
});

describe('digestHex', () => {
  it('equals the plain TextEncoder and WebCrypto digest on random texts', async () => {
    const texts = randomTexts(60, 11);
    const digests = await Promise.all(texts.map((text) => digestHex(text)));
    expect(digests).toEqual(await Promise.all(texts.map(plainDigest)));
  });

  it('answers the published SHA-256 of "abc"', async () => {
    await expect(digestHex('abc')).resolves.toBe(
      'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad',
    );
  });
});
