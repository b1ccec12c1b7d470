// The contracts the service supports: loaded from "/symbols", kept in memory for the run and in
// local storage for a day, so every picker has a list to show before the network answers.
import { request } from '../../core/api/serviceClient';
import { ServiceError } from '../../core/api/serviceError';
import { readTimed, writeTimed } from '../../core/cache/timedValues';
import { currentNavigation } from '../../core/shell/shellServices';
import { stampQuote } from '../../core/ticks/ticksStream';
import { isContractSymbol } from './symbolRules';

export {
  assetToSymbol,
  baseOf,
  formatChangePct,
  formatPrice,
  isContractSymbol,
  pricePrecision,
} from './symbolRules';

export interface SymbolItem {
  symbol: string;
  name?: string;
  price?: number;
  changePct?: number;
  quoteVolume?: number;
  status?: string;
  age_seconds?: number;
  data_at?: string;
  data_status?: unknown;
  _quote_session?: string;
  _quote_received?: number;
}

export const SYMBOLS_STORAGE_KEY = 'qv_c_symbols';
export const SYMBOLS_STORAGE_MAX_AGE_MS = 86_400_000;
export const SYMBOLS_REUSE_MS = 300_000;
export const SYMBOLS_UNAVAILABLE = '币种列表暂时不可用';

const NUMBER_FIELDS = ['price', 'changePct', 'quoteVolume', 'age_seconds'] as const;
const TEXT_FIELDS = ['name', 'status', 'data_at'] as const;

function readItem(raw: unknown): SymbolItem | undefined {
  if (raw === null || typeof raw !== 'object') return undefined;
  const record = raw as Record<string, unknown>;
  if (!isContractSymbol(record.symbol)) return undefined;
  const item: SymbolItem = { symbol: record.symbol };
  for (const field of NUMBER_FIELDS) {
    const value = record[field];
    // The service may send numbers as text; anything else counts as missing.
    const number = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
    if (typeof number === 'number' && Number.isFinite(number)) item[field] = number;
  }
  for (const field of TEXT_FIELDS) {
    const value = record[field];
    if (typeof value === 'string') item[field] = value;
  }
  if (record.data_status !== null && typeof record.data_status === 'object')
    item.data_status = record.data_status;
  return item;
}

// Invalid items are dropped; for a repeated symbol the last item wins but keeps the first place.
export function normaliseSymbols(raw: unknown): SymbolItem[] {
  if (!Array.isArray(raw)) return [];
  const bySymbol = new Map<string, SymbolItem>();
  for (const entry of raw) {
    const item = readItem(entry);
    if (item) bySymbol.set(item.symbol, item);
  }
  return [...bySymbol.values()];
}

let memoryList: SymbolItem[] = [];
let memorySymbols = new Set<string>();
let loadedAt = 0;
let inFlight: Promise<SymbolItem[]> | undefined;

export function cachedSymbols(): SymbolItem[] {
  if (memoryList.length > 0) return memoryList;
  return normaliseSymbols(readTimed(SYMBOLS_STORAGE_KEY, SYMBOLS_STORAGE_MAX_AGE_MS));
}

// Time of the last successful load (0 = none in this run).
export function symbolsLoadedAt(): number {
  return loadedAt;
}

async function fetchSymbols(): Promise<SymbolItem[]> {
  let body: unknown;
  try {
    body = await request('/symbols');
  } catch (error) {
    const status = error instanceof ServiceError ? error.status : undefined;
    throw new ServiceError(SYMBOLS_UNAVAILABLE, { status });
  }
  const items = normaliseSymbols(
    body !== null && typeof body === 'object' ? (body as { items?: unknown }).items : undefined,
  );
  if (items.length === 0) throw new ServiceError(SYMBOLS_UNAVAILABLE);
  // Stamped so the quote state can tell these fresh prices from a copy read back from storage.
  const stamped = items.map((item) => stampQuote(item));
  memoryList = stamped;
  memorySymbols = new Set(stamped.map((item) => item.symbol));
  loadedAt = Date.now();
  writeTimed(SYMBOLS_STORAGE_KEY, items);
  return stamped;
}

export function loadSymbols(options: { force?: boolean } = {}): Promise<SymbolItem[]> {
  if (inFlight) return inFlight;
  if (!options.force && memoryList.length > 0 && Date.now() - loadedAt < SYMBOLS_REUSE_MS) {
    return Promise.resolve(memoryList);
  }
  const pending = fetchSymbols().finally(() => {
    if (inFlight === pending) inFlight = undefined;
  });
  inFlight = pending;
  return pending;
}

// Whether the service offers a contract; a failed reload falls back to the list already known.
export async function hasContract(symbol: string): Promise<boolean> {
  try {
    await loadSymbols();
  } catch (error) {
    const known = cachedSymbols();
    if (known.length === 0) throw error;
    return known.some((item) => item.symbol === symbol);
  }
  return memorySymbols.has(symbol);
}

// Opening a coin from an asset name (a wallet's token, a news item) is the shell's navigation: it
// maps and checks the asset with `assetToSymbol` and `hasContract` of this folder, lent to it
// through the shell's services, shows the toasts and remembers where to return to.
export function openCoinFromAsset(asset: string): Promise<void> {
  const navigation = currentNavigation();
  if (!navigation) {
    console.warn('[symbols] 导航尚未就绪');
    return Promise.resolve();
  }
  return navigation.openCoin(asset);
}

// Forgets the run's memory copy (tests; the persisted copy is shared public data and stays).
export function resetCatalogueForTests(): void {
  memoryList = [];
  memorySymbols = new Set();
  loadedAt = 0;
  inFlight = undefined;
}
