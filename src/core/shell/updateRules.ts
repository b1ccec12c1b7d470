// Which release the update notice offers, and which download address it will open.

export const BUILT_IN_VERSION = '1.4.11';
export const DISMISSED_KEY = 'qv-desktop-update-dismissed';

function parseVersion(text: unknown): [number, number, number] | null {
  if (typeof text !== 'string' || !/^\d+\.\d+\.\d+$/.test(text)) return null;
  const parts = text.split('.').map(Number);
  return parts.every(Number.isSafeInteger) ? (parts as [number, number, number]) : null;
}

export function isNewerVersion(candidate: unknown, current: string = BUILT_IN_VERSION): boolean {
  const next = parseVersion(candidate);
  const now = parseVersion(current);
  if (!next || !now) return false;
  for (let i = 0; i < 3; i += 1) {
    if (next[i] !== now[i]) return (next[i] ?? 0) > (now[i] ?? 0);
  }
  return false;
}

export type DownloadPlatform = 'macos' | 'windows';

export function platformFor(userAgent: string): DownloadPlatform {
  return userAgent.includes('Mac') ? 'macos' : 'windows';
}

// An https address on the service origin, without user, password, query or fragment, under
// "/downloads/desktop/" and ending in the platform's installer suffix.
export function isDownloadUrl(url: unknown, serviceOrigin: string, platform: DownloadPlatform): boolean {
  if (typeof url !== 'string' || !URL.canParse(url)) return false;
  const parsed = new URL(url);
  if (parsed.protocol !== 'https:' || parsed.origin !== serviceOrigin) return false;
  if (parsed.username || parsed.password || url.includes('?') || url.includes('#')) return false;
  const suffix = platform === 'macos' ? '.dmg' : '.exe';
  return parsed.pathname.startsWith('/downloads/desktop/') && parsed.pathname.endsWith(suffix);
}

export interface OfferedRelease {
  version: string;
  url: string;
}

// The release to offer from a "/desktop/release" answer, or null.
export function offeredRelease(
  answer: unknown,
  context: { serviceOrigin: string; userAgent: string; dismissed: string | null },
): OfferedRelease | null {
  if (answer === null || typeof answer !== 'object') return null;
  const { version, downloads } = answer as { version?: unknown; downloads?: unknown };
  if (!isNewerVersion(version) || typeof version !== 'string' || version === context.dismissed) return null;
  const platform = platformFor(context.userAgent);
  const entry =
    downloads !== null && typeof downloads === 'object'
      ? (downloads as Record<string, unknown>)[platform]
      : undefined;
  const url = entry !== null && typeof entry === 'object' ? (entry as { url?: unknown }).url : undefined;
  if (!isDownloadUrl(url, context.serviceOrigin, platform)) return null;
  return { version, url: url as string };
}
