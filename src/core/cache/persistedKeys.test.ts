// Every persisted key whose reader lives here, fed damaged, foreign or expired text: each must read
// as absent, never as an error. A well-formed fresh value is read first so the table cannot pass
// by reading nothing at all.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OFFLINE_OWNER_KEY, readOwner, rememberOwner } from './offlineOwner';
import { peekPublicVeru } from './publicViews';
import { readTimed } from './timedValues';

const NOW = 1_700_000_000_000;
const MINUTE = 60_000;
const DAY = 86_400_000;
const TOKEN = 'aaa.bbb.ccc';

interface KeyCase {
  key: string;
  maxAge: number;
  read: () => unknown;
}

const timed = (key: string, maxAge: number): KeyCase => ({ key, maxAge, read: () => readTimed(key, maxAge) });

const TIMED_KEYS: KeyCase[] = [
  timed('qv_workspace_report_width', 365 * DAY),
  timed('qv_public_dashboard_v1', 7 * DAY),
  timed('qv_c_ticks', DAY),
  timed('qv_c_ticks', 5 * MINUTE),
  timed('qv_c_rank_v2', DAY),
  timed('qv_c_spark:BTCUSDT', 7 * DAY),
  timed('qv_c_major_liquidations', 60 * MINUTE),
  timed('qv_c_news_latest', DAY),
  timed('qv_c_fear', DAY),
  timed('qv_c_fear_hist', DAY),
  timed('qv_c_market_preferences', DAY),
  timed('qv_c_liquidation_feed', DAY),
  timed('qv_c_trade_feed', DAY),
  timed('qv_c_symbols', DAY),
  timed('qv_c_coin_icons', 7 * DAY),
  timed('qv_c_funds:BTCUSDT', DAY),
  timed('qv-sm-cache:a@b.c:/v1/smart-money/home', DAY),
  timed('qv-sm-cache:a@b.c:_index', DAY),
  // Read through the public view cache, directly and as older per-endpoint fallbacks.
  {
    key: 'qv_public_veru:/v1/news/macro?limit=10',
    maxAge: 7 * DAY,
    read: () => peekPublicVeru('/v1/news/macro?limit=10'),
  },
  {
    key: 'qv_c_news_crypto',
    maxAge: 5 * MINUTE,
    read: () => peekPublicVeru('/v1/news/list?kind=crypto&limit=30'),
  },
  { key: 'qv_c_news_macro', maxAge: 5 * MINUTE, read: () => peekPublicVeru('/v1/news/macro?limit=5') },
  {
    key: 'qv_c_ls:BTCUSDT:5m',
    maxAge: MINUTE,
    read: () => peekPublicVeru('/market/longshort?symbol=BTCUSDT&period=5m'),
  },
  {
    key: 'qv_c_liq:ETHUSDT',
    maxAge: MINUTE,
    read: () => peekPublicVeru('/market/liquidations?symbol=ETHUSDT'),
  },
  { key: 'qv_c_flow:1h', maxAge: MINUTE, read: () => peekPublicVeru('/market/fund-flows?period=1h') },
];

const timedText = (ts: unknown, data: unknown = { items: [1] }) => JSON.stringify({ ts, data });

function damagedTimed(maxAge: number): Array<[string, string]> {
  return [
    ['not JSON', '{"ts":'],
    ['a bare number', '5'],
    ['a list', '[1,2]'],
    ['JSON null', 'null'],
    ['no stamp', JSON.stringify({ data: 1 })],
    ['a text stamp', timedText(String(NOW))],
    ['no data', JSON.stringify({ ts: NOW })],
    ['expired', timedText(NOW - maxAge)],
    ['stamped in the future', timedText(NOW + DAY)],
  ];
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

describe.each(TIMED_KEYS)('timed key $key (read with $maxAge ms)', ({ key, maxAge, read }) => {
  it('reads a fresh value', () => {
    localStorage.setItem(key, timedText(NOW - maxAge + 1));
    expect(read()).toBeDefined();
  });

  it.each(damagedTimed(maxAge))('reads %s as absent', (_name, text) => {
    localStorage.setItem(key, text);
    expect(read()).toBeUndefined();
  });
});

describe(`offline owner record ${OFFLINE_OWNER_KEY}`, () => {
  const good = async () => {
    expect(await rememberOwner('42', TOKEN)).toBe(true);
    return JSON.parse(localStorage.getItem(OFFLINE_OWNER_KEY) ?? '') as Record<string, unknown>;
  };

  it('reads a fresh record', async () => {
    await good();
    expect(await readOwner(TOKEN)).toBe('42');
  });

  it.each<[string, (record: Record<string, unknown>) => unknown]>([
    ['not JSON', () => '{'],
    ['a list', () => []],
    ['another schema', (r) => ({ ...r, schema: 2 })],
    ['an owner with a leading zero', (r) => ({ ...r, owner: '042' })],
    ['a numeric owner', (r) => ({ ...r, owner: 42 })],
    ['a text confirmation time', (r) => ({ ...r, confirmed_at: String(r.confirmed_at) })],
    ['a confirmation 30 days old', (r) => ({ ...r, confirmed_at: NOW - 30 * DAY })],
    ['a confirmation in the future', (r) => ({ ...r, confirmed_at: NOW + 1 })],
    ['a hash in upper case', (r) => ({ ...r, credential_hash: String(r.credential_hash).toUpperCase() })],
    ['another token’s hash', (r) => ({ ...r, credential_hash: '0'.repeat(64) })],
  ])('reads %s as absent', async (_name, damage) => {
    const record = await good();
    const damaged = damage(record);
    localStorage.setItem(OFFLINE_OWNER_KEY, typeof damaged === 'string' ? damaged : JSON.stringify(damaged));
    expect(await readOwner(TOKEN)).toBeUndefined();
  });
});
