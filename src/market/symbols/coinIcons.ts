// Where a coin's picture comes from: the service's logo table, the icons the interface carries, and
// the exchange's public image address for the asset.
import { signal } from '@preact/signals';
import { request } from '../../core/api/serviceClient';
import { readTimed, writeTimed } from '../../core/cache/timedValues';
import basesText from '../../../tools/coin-icons/bases.txt?raw';
import { baseOf } from './symbolRules';

export const LOCAL_ICON_BASES: ReadonlySet<string> = new Set(
  basesText
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '' && !line.startsWith('#')),
);

export function localIconPath(base: string): string {
  return `/icons/${base}.png`;
}

// The exchange's two public image hosts; service logos pointing anywhere else are refused.
export const IMAGE_HOSTS: ReadonlySet<string> = new Set(['bin.bnbstatic.com', 'public.bnbstatic.com']);

// Multiplied contracts (1000PEPE, 1000000MOG, 1MBABYDOGE) show the plain asset's logo remotely.
function assetOfBase(base: string): string {
  return base.replace(/^(?:1000000|1000|1M)(?=[A-Z])/, '');
}

// The built-in remote table: every carried base has its logo on the exchange's asset host.
export function builtInRemoteIcon(base: string): string {
  if (!LOCAL_ICON_BASES.has(base)) return '';
  return `https://bin.bnbstatic.com/static/assets/logos/${assetOfBase(base)}.png`;
}

const LOGO_KEY = /^[A-Z0-9]{1,32}$/;

export function isAcceptedLogoAddress(address: unknown): boolean {
  if (typeof address !== 'string') return false;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  return (
    url.protocol === 'https:' &&
    IMAGE_HOSTS.has(url.hostname) &&
    url.username === '' &&
    url.password === '' &&
    // The URL parser already turns an explicit 443 into the default (empty) port.
    url.port === '' &&
    url.pathname.endsWith('.png')
  );
}

export function filterServiceLogos(raw: unknown): Record<string, string> {
  const logos: Record<string, string> = {};
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) return logos;
  for (const [key, address] of Object.entries(raw as Record<string, unknown>)) {
    if (LOGO_KEY.test(key) && isAcceptedLogoAddress(address)) logos[key] = address as string;
  }
  return logos;
}

export const COIN_ICONS_STORAGE_KEY = 'qv_c_coin_icons';
export const COIN_ICONS_STORAGE_MAX_AGE_MS = 7 * 86_400_000;
export const COIN_ICONS_REFRESH_MS = 3_600_000;

function storedLogos(): Record<string, string> {
  const stored = readTimed(COIN_ICONS_STORAGE_KEY, COIN_ICONS_STORAGE_MAX_AGE_MS);
  return filterServiceLogos(
    stored !== null && typeof stored === 'object' ? (stored as { logos?: unknown }).logos : undefined,
  );
}

// Read lazily: the first badge drawn reads storage, not the module's import.
let logosRead = false;
export const serviceLogos = signal<Record<string, string>>({});

function currentLogos(): Record<string, string> {
  if (!logosRead) {
    logosRead = true;
    serviceLogos.value = storedLogos();
  }
  return serviceLogos.value;
}

let refreshing: Promise<void> | undefined;
let lastRefreshStart: number | undefined;

export function refreshCoinIcons(): Promise<void> {
  if (refreshing) return refreshing;
  const now = Date.now();
  if (lastRefreshStart !== undefined && now - lastRefreshStart < COIN_ICONS_REFRESH_MS)
    return Promise.resolve();
  lastRefreshStart = now;
  refreshing = (async () => {
    try {
      const body = await request('/market/coin-icons');
      const logos = filterServiceLogos(
        body !== null && typeof body === 'object' ? (body as { logos?: unknown }).logos : undefined,
      );
      logosRead = true;
      serviceLogos.value = logos;
      writeTimed(COIN_ICONS_STORAGE_KEY, { logos });
    } catch {
      // Logos are decoration: the badge falls back to the carried icon or its letters.
    } finally {
      refreshing = undefined;
    }
  })();
  return refreshing;
}

export function iconCandidates(symbol: string): string[] {
  const base = baseOf(symbol);
  const service = currentLogos()[base] ?? '';
  const remote = builtInRemoteIcon(base);
  const local = LOCAL_ICON_BASES.has(base) ? localIconPath(base) : '';
  const ordered = [service !== remote ? service : '', local, service, remote];
  return [...new Set(ordered.filter((address) => address !== ''))];
}

export function iconFor(symbol: string): string | undefined {
  return iconCandidates(symbol)[0];
}

export function resetCoinIconsForTests(): void {
  logosRead = false;
  serviceLogos.value = {};
  refreshing = undefined;
  lastRefreshStart = undefined;
}
