// Guarded local storage. Storage may be missing (disabled by policy), full or throw on any access;
// callers treat every such failure as "no value" and go on.

export function warnStorage(error: unknown): void {
  // A DOMException (quota, security) may come from another realm: read its message, not its class.
  const message = (error as { message?: unknown } | null)?.message;
  console.warn('[api] 异常', typeof message === 'string' ? message : String(error));
}

function localStorageOrNull(): Storage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null;
  }
}

// The text under key, or null when it is missing or storage cannot be read.
export function readText(key: string): string | null {
  try {
    return localStorageOrNull()?.getItem(key) ?? null;
  } catch (error) {
    warnStorage(error);
    return null;
  }
}

// Whether the text was stored.
export function writeText(key: string, text: string): boolean {
  try {
    const storage = localStorageOrNull();
    if (!storage) return false;
    storage.setItem(key, text);
    return true;
  } catch (error) {
    warnStorage(error);
    return false;
  }
}

export function removeKey(key: string): void {
  try {
    localStorageOrNull()?.removeItem(key);
  } catch (error) {
    warnStorage(error);
  }
}

// The parsed JSON under key, or undefined when missing, unreadable or not JSON.
export function readJson(key: string): unknown {
  const text = readText(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function isPlainRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}
