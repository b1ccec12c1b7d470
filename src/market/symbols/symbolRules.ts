// What a contract symbol is, how asset names map to contracts, and how prices are displayed.
import { fixedFormat } from '../../core/util/fixedFormat';

const QUOTE = 'USDT';
// Letters of any script and decimal digits; the base must not be longer than the exchange allows.
const BASE_PATTERN = /^[\p{L}\p{Nd}]{1,28}$/u;

export function isContractSymbol(value: unknown): value is string {
  if (typeof value !== 'string' || value !== value.toUpperCase() || !value.endsWith(QUOTE)) return false;
  return BASE_PATTERN.test(value.slice(0, -QUOTE.length));
}

// The name users see: "1000PEPE" for 1000PEPEUSDT.
export function baseOf(symbol: string): string {
  return symbol.endsWith(QUOTE) ? symbol.slice(0, -QUOTE.length) : symbol;
}

// The exchange lists these only as 1000-unit contracts; wallets also know them with a "K" prefix.
const THOUSAND_UNIT_ASSETS = new Set(['PEPE', 'BONK', 'FLOKI', 'SHIB']);

export function assetToSymbol(asset: string): string {
  let base = asset.trim().toUpperCase();
  if (base.endsWith(QUOTE)) base = base.slice(0, -QUOTE.length);
  if (base.startsWith('K') && THOUSAND_UNIT_ASSETS.has(base.slice(1))) base = base.slice(1);
  if (THOUSAND_UNIT_ASSETS.has(base)) base = `1000${base}`;
  return base + QUOTE;
}

// Majors keep the precision the exchange quotes them in, whatever their price does.
const FIXED_DECIMALS: Readonly<Record<string, number>> = {
  BTCUSDT: 1,
  ETHUSDT: 2,
  BNBUSDT: 1,
  SOLUSDT: 2,
  XRPUSDT: 4,
  DOGEUSDT: 5,
  ADAUSDT: 4,
  TRXUSDT: 5,
  SUIUSDT: 4,
  SHIBUSDT: 8,
  LINKUSDT: 3,
  AVAXUSDT: 3,
  DOTUSDT: 3,
  LTCUSDT: 2,
  ATOMUSDT: 3,
  NEARUSDT: 3,
  ARBUSDT: 4,
  OPUSDT: 4,
  TONUSDT: 3,
  PEPEUSDT: 10,
};

function toNumber(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  if (typeof value === 'string' && value.trim() !== '') {
    const parsed = Number(value);
    return Number.isFinite(parsed) ? parsed : undefined;
  }
  return undefined;
}

export function pricePrecision(price: unknown, symbol?: string): number {
  const fixed = symbol !== undefined ? FIXED_DECIMALS[symbol] : undefined;
  if (fixed !== undefined) return fixed;
  const value = toNumber(price);
  if (value === undefined || value <= 0) return 2;
  return Math.max(2, Math.min(10, 5 - Math.floor(Math.log10(value))));
}

export const MISSING_VALUE = '—';

export function formatPrice(price: unknown, symbol?: string): string {
  const value = toNumber(price);
  if (value === undefined) return MISSING_VALUE;
  return fixedFormat(pricePrecision(value, symbol)).format(value);
}

export function formatChangePct(change: unknown): string {
  const value = toNumber(change);
  if (value === undefined) return MISSING_VALUE;
  return `${value >= 0 ? '+' : ''}${value.toFixed(2)}%`;
}
