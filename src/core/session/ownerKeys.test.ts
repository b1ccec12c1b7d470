import { describe, expect, it } from 'vitest';
import { accountOwnerKey, interpretationOwnerKey, ownerIdOf, tokenUid } from './ownerKeys';

const group = (text: string) => btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
const token = (claims: string) => `head.${group(claims)}.tail`;

describe('owner keys', () => {
  it.each([
    ['uid text', token('{"uid":"42","sid":"x"}'), '42'],
    ['uid number', token('{"uid":7}'), '7'],
    ['padding left out (1 and 2 missing)', token('{"uid":"1"}'), '1'],
    ['url-safe characters', token('{"uid":"~~~>>>???"}'), '~~~>>>???'],
    ['non-ASCII uid', token('{"uid":"\u00e9"}'.replace('\u00e9', 'é')), null],
    ['no uid', token('{"sid":"x"}'), null],
    ['empty uid', token('{"uid":""}'), null],
    ['not JSON', token('uid'), null],
    ['JSON not an object', token('"uid"'), null],
    ['one group only', 'opaque-token', null],
    ['bad characters', 'a.b+c/d.e', null],
  ])('%s', (_name, value, uid) => {
    expect(tokenUid(value)).toBe(uid);
  });

  it('falls back to the e-mail, then "anonymous"', () => {
    const t = token('{"uid":"42"}');
    expect(interpretationOwnerKey(t, 'a@x.io')).toBe(`42:${t}`);
    expect(interpretationOwnerKey('opaque', 'a@x.io')).toBe('a@x.io:opaque');
    expect(interpretationOwnerKey('opaque', null)).toBe('anonymous:opaque');
    expect(accountOwnerKey('opaque', 'a@x.io')).toBe('a@x.io:opaque');
    expect(accountOwnerKey(null, 'a@x.io')).toBe('');
  });

  it.each([
    [{ id: 12 }, '12'],
    [{ id: 0 }, ''],
    [{ id: -3 }, ''],
    [{ id: 1.5 }, ''],
    [{ id: '12' }, ''],
    [null, ''],
  ])('owner id of %j', (profile, expected) => {
    expect(ownerIdOf(profile)).toBe(expected);
  });
});
