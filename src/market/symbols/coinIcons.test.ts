import { beforeEach, describe, expect, it, vi } from 'vitest';
import { request } from '../../core/api/serviceClient';
import {
  builtInRemoteIcon,
  COIN_ICONS_STORAGE_KEY,
  filterServiceLogos,
  iconCandidates,
  iconFor,
  LOCAL_ICON_BASES,
  refreshCoinIcons,
  resetCoinIconsForTests,
} from './coinIcons';

vi.mock('../../core/api/serviceClient', () => ({ request: vi.fn() }));
const requestMock = vi.mocked(request);

const LOGO = 'https://bin.bnbstatic.com/image/admin_mgs_image_upload/btc.png';

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-03-01T00:00:00Z'));
  localStorage.clear();
  resetCoinIconsForTests();
  requestMock.mockReset();
});

describe('the carried icon list', () => {
  it('holds 1,465 distinct bases, the demo catalogue and the multiplied contracts among them', () => {
    expect(LOCAL_ICON_BASES.size).toBe(1465);
    for (const base of ['BTC', 'ETH', '1000PEPE', '1000SHIB', '1000000MOG', '1MBABYDOGE', 'SRM', 'ZRX']) {
      expect(LOCAL_ICON_BASES.has(base)).toBe(true);
    }
    for (const base of LOCAL_ICON_BASES) expect(base).toMatch(/^[A-Z0-9]{1,28}$/);
  });
});

describe('filterServiceLogos', () => {
  it.each([
    ['a plain logo', LOGO, true],
    ['the other image host', 'https://public.bnbstatic.com/static/images/coins/eth.png', true],
    ['an explicit port 443', 'https://bin.bnbstatic.com:443/a.png', true],
    ['a query after the path', 'https://bin.bnbstatic.com/a.png?v=2', true],
    ['plain HTTP', 'http://bin.bnbstatic.com/a.png', false],
    ['another host', 'https://evil.example/a.png', false],
    ['a look-alike host', 'https://bin.bnbstatic.com.evil.example/a.png', false],
    ['a host inside the user name', 'https://bin.bnbstatic.com@evil.example/a.png', false],
    ['a user name', 'https://user@bin.bnbstatic.com/a.png', false],
    ['a user name and password', 'https://user:pw@bin.bnbstatic.com/a.png', false],
    ['another port', 'https://bin.bnbstatic.com:8443/a.png', false],
    ['another extension', 'https://bin.bnbstatic.com/a.svg', false],
    ['.png only in the query', 'https://bin.bnbstatic.com/a.svg?x=.png', false],
    ['a data address', 'data:image/png;base64,AAAA', false],
    ['not an address', 'bin.bnbstatic.com/a.png', false],
    ['not text', 42, false],
  ])('%s', (_, address, kept) => {
    expect(filterServiceLogos({ BTC: address })).toEqual(kept ? { BTC: address } : {});
  });

  it.each([
    ['BTC', true],
    ['1000PEPE', true],
    ['A'.repeat(32), true],
    ['A'.repeat(33), false],
    ['btc', false],
    ['BTC-USDT', false],
    ['', false],
  ])('key %s', (key, kept) => {
    expect(Object.keys(filterServiceLogos({ [key]: LOGO }))).toEqual(kept ? [key] : []);
  });

  it.each([[null], [[LOGO]], ['x'], [undefined]])('reads %j as no logos', (raw) => {
    expect(filterServiceLogos(raw)).toEqual({});
  });
});

describe('iconCandidates', () => {
  function storeLogos(logos: Record<string, string>): void {
    localStorage.setItem(COIN_ICONS_STORAGE_KEY, JSON.stringify({ ts: Date.now(), data: { logos } }));
  }

  it.each([
    ['a carried base without a service logo', {}, 'BTCUSDT', ['/icons/BTC.png', builtInRemoteIcon('BTC')]],
    [
      'a service logo that differs from the built-in one comes first',
      { BTC: LOGO },
      'BTCUSDT',
      [LOGO, '/icons/BTC.png', builtInRemoteIcon('BTC')],
    ],
    [
      'a service logo equal to the built-in one goes after the carried icon, once',
      { BTC: builtInRemoteIcon('BTC') },
      'BTCUSDT',
      ['/icons/BTC.png', builtInRemoteIcon('BTC')],
    ],
    [
      'the multiplied contract keeps its own icon',
      {},
      '1000PEPEUSDT',
      ['/icons/1000PEPE.png', builtInRemoteIcon('1000PEPE')],
    ],
    ['an unknown base with a service logo', { NEWCOIN: LOGO }, 'NEWCOINUSDT', [LOGO]],
    ['an unknown base without one', {}, 'NEWCOINUSDT', []],
    [
      'a refused service logo is ignored',
      { BTC: 'http://bin.bnbstatic.com/b.png' },
      'BTCUSDT',
      ['/icons/BTC.png', builtInRemoteIcon('BTC')],
    ],
  ])('%s', (_, logos, symbol, expected) => {
    storeLogos(logos);
    expect(iconCandidates(symbol)).toEqual(expected);
    expect(iconFor(symbol)).toBe(expected[0]);
  });

  it('points multiplied contracts at the plain asset remotely', () => {
    expect(builtInRemoteIcon('1000PEPE')).toBe(builtInRemoteIcon('PEPE'));
    expect(builtInRemoteIcon('1MBABYDOGE')).toBe(builtInRemoteIcon('BABYDOGE'));
    expect(builtInRemoteIcon('1000000MOG')).toMatch(/\/MOG\.png$/);
    expect(builtInRemoteIcon('1INCH')).toMatch(/\/1INCH\.png$/);
  });

  it('ignores stored logos older than seven days', () => {
    localStorage.setItem(
      COIN_ICONS_STORAGE_KEY,
      JSON.stringify({ ts: Date.now() - 7 * 86_400_000, data: { logos: { NEWCOIN: LOGO } } }),
    );
    expect(iconCandidates('NEWCOINUSDT')).toEqual([]);
  });
});

describe('refreshCoinIcons', () => {
  it('asks at most once an hour, one request at a time, and stores what survives the filter', async () => {
    requestMock.mockResolvedValue({ logos: { NEWCOIN: LOGO, BAD: 'http://x/y.png' } });
    await Promise.all([refreshCoinIcons(), refreshCoinIcons()]);
    expect(requestMock).toHaveBeenCalledTimes(1);
    expect(iconCandidates('NEWCOINUSDT')).toEqual([LOGO]);
    const stored = JSON.parse(localStorage.getItem(COIN_ICONS_STORAGE_KEY) ?? 'null');
    expect(stored.data).toEqual({ logos: { NEWCOIN: LOGO } });

    vi.advanceTimersByTime(3_599_999);
    await refreshCoinIcons();
    expect(requestMock).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    await refreshCoinIcons();
    expect(requestMock).toHaveBeenCalledTimes(2);
  });

  it('ignores a failure and keeps the logos it had', async () => {
    requestMock.mockResolvedValueOnce({ logos: { NEWCOIN: LOGO } });
    await refreshCoinIcons();
    vi.advanceTimersByTime(3_600_000);
    requestMock.mockRejectedValueOnce(new Error('down'));
    await expect(refreshCoinIcons()).resolves.toBeUndefined();
    expect(iconCandidates('NEWCOINUSDT')).toEqual([LOGO]);
  });
});
