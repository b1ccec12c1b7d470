import { describe, expect, it } from 'vitest';
import { isIdentifierKey, normaliseServiceText } from './normaliseServiceText';

describe('normaliseServiceText', () => {
  it('rewrites the old wording in order, recursively, sparing identifiers', () => {
    expect(normaliseServiceText('盘解：流派视角与流派')).toBe('解盘：分析视角与视角');
    expect(
      normaliseServiceText({
        title: '流派',
        list: ['盘解', 3, null, true, { note: '流派视角' }],
        symbol: '流派',
        request_id: '盘解',
        share_url: '流派',
        tx_hash: '流派',
        code: '流派',
      }),
    ).toEqual({
      title: '视角',
      list: ['解盘', 3, null, true, { note: '分析视角' }],
      symbol: '流派',
      request_id: '盘解',
      share_url: '流派',
      tx_hash: '流派',
      code: '流派',
    });
  });

  it('keeps a member named __proto__ a member', () => {
    const copy = normaliseServiceText(
      JSON.parse('{"__proto__":{"note":"流派"},"summary":"流派视角"}') as object,
    );
    expect(Object.getPrototypeOf(copy)).toBe(Object.prototype);
    expect(Object.keys(copy)).toEqual(['__proto__', 'summary']);
    expect((copy as Record<string, unknown>).note).toBeUndefined();
  });

  it.each([
    ['id', true],
    ['wallet_address', true],
    ['access_token', true],
    ['session_token', true],
    ['history_id', true],
    ['identity', false],
    ['message', false],
    ['ids', false],
  ])('%s is an identifier key: %s', (key, expected) => {
    expect(isIdentifierKey(key)).toBe(expected);
  });
});
