// The coin's funds record (the body of "/panjie/funds"): derivatives figures of the Binance
// perpetual contract, each component with its own time stamp and stale flag. Only the members the
// coin screen reads are typed; the funds panel adds the rest when it arrives.

export interface FundsComponent {
  ts_ms?: number;
  stale?: boolean;
}

export interface FundingEntry extends FundsComponent {
  rate?: number; // a fraction: 0.0001 is 0.01 %
  current?: boolean; // the running period's rate rather than the last settled one
  next_funding_time_ms?: number;
}

export interface OpenInterestEntry extends FundsComponent {
  value_usdt?: number;
  currency?: string;
  chg_pct?: number;
  chg_window_h?: number;
}

export interface OrderBookEntry extends FundsComponent {
  bid_notional?: number;
  ask_notional?: number;
  spread_bps?: number;
}

export interface RatioEntry extends FundsComponent {
  ratio?: number;
}

export interface Derivatives {
  funding?: FundingEntry;
  oi?: OpenInterestEntry;
  orderbook?: OrderBookEntry;
  long_short?: { account_global?: RatioEntry; account_top?: RatioEntry; taker?: RatioEntry };
}

export interface FundsRecord {
  symbol: string;
  derivatives: Derivatives;
  derivatives_signals?: { crowding?: string };
}

export const FUNDS_SOURCE_LABEL = '币安永续';

const MINUTE_MS = 60_000;
export const FUNDS_AGE_LIMIT_MS = {
  orderbook: 5 * MINUTE_MS,
  oi: 45 * MINUTE_MS,
  funding: 30 * MINUTE_MS,
  ratio: 75 * MINUTE_MS,
} as const;

// A component is unusable when it says so, has no time, a time in the future, or is older than its
// limit. A settled funding rate stays valid until the next settlement, so only a running one ages.
export function componentStale(
  component: FundsComponent | undefined,
  limitMs: number,
  now: number,
  ages = true,
): boolean {
  if (!component || component.stale === true) return true;
  const at = component.ts_ms;
  if (typeof at !== 'number' || !Number.isFinite(at) || at > now) return true;
  return ages && now - at > limitMs;
}

export function fundingStale(funding: FundingEntry | undefined, now: number): boolean {
  return componentStale(funding, FUNDS_AGE_LIMIT_MS.funding, now, funding?.current === true);
}

export function openInterestStale(oi: OpenInterestEntry | undefined, now: number): boolean {
  return componentStale(oi, FUNDS_AGE_LIMIT_MS.oi, now);
}
