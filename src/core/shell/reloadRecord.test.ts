import { afterEach, describe, expect, it } from 'vitest';
import { acceptReloadRecord, RELOAD_KEY, takeReloadRecord } from './reloadRecord';

const NOW = 1_700_000_000_000;
const OWNER = 'demo@riduda.local';
const record = (fields: Record<string, unknown> = {}) =>
  JSON.stringify({
    symbol: 'ETHUSDT',
    owner: OWNER,
    at: NOW - 5_000,
    context: { tab: 'smart', scrollY: 40 },
    ...fields,
  });

describe('acceptReloadRecord', () => {
  const kept = { symbol: 'ETHUSDT', context: { tab: 'smart', scrollY: 40 } };
  const dropped = { symbol: 'BTCUSDT', context: null };
  const cases: Array<[string, string | null, string, string | null, unknown]> = [
    ['a fresh record of this owner on reload', record(), 'reload', OWNER, kept],
    ['59.9 s old', record({ at: NOW - 59_999 }), 'reload', OWNER, kept],
    ['exactly 60 s old', record({ at: NOW - 60_000 }), 'reload', OWNER, dropped],
    ['written in the future', record({ at: NOW + 1 }), 'reload', OWNER, dropped],
    ['time not a number', record({ at: 'yesterday' }), 'reload', OWNER, dropped],
    ['another owner', record(), 'reload', 'other@riduda.local', dropped],
    ['nobody signed in', record(), 'reload', null, dropped],
    ['a plain navigation', record(), 'navigate', OWNER, dropped],
    ['back and forward', record(), 'back_forward', OWNER, dropped],
    ['an invalid symbol', record({ symbol: 'ethusdt' }), 'reload', OWNER, dropped],
    ['no context', record({ context: undefined }), 'reload', OWNER, { symbol: 'ETHUSDT', context: null }],
    ['not JSON', '{symbol', 'reload', OWNER, dropped],
    ['JSON null', 'null', 'reload', OWNER, dropped],
    ['missing', null, 'reload', OWNER, dropped],
  ];
  it.each(cases)('%s', (_name, raw, type, owner, expected) => {
    expect(acceptReloadRecord(raw, NOW, type, owner)).toEqual(expected);
  });
});

describe('takeReloadRecord', () => {
  afterEach(() => sessionStorage.clear());

  it('removes the record even when it does not count', () => {
    sessionStorage.setItem(RELOAD_KEY, record());
    // jsdom's navigation is not a reload, so the record is ignored.
    expect(takeReloadRecord(OWNER, NOW).symbol).toBe('BTCUSDT');
    expect(sessionStorage.getItem(RELOAD_KEY)).toBeNull();
  });
});
