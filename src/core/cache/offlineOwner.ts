// The offline owner record: which account was last confirmed for the stored session token, so
// that its reports can be read on this machine while the account cannot be reached. Only a hash of
// the token is kept.
import { isPlainRecord, readJson, removeKey, writeText } from './localStore';
import { validOwner } from './veruKinds';

export const OFFLINE_OWNER_KEY = 'qv-offline-report-owner-v1';
const OWNER_LIFE_MS = 30 * 86_400_000;
const TOKEN_SHAPE = /^[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+$/;
const HASH_SHAPE = /^[0-9a-f]{64}$/;

// Raised by every remember and clear, so that a digest finishing late cannot act on an old state.
let changes = 0;

export function isTokenShaped(token: unknown): token is string {
  return typeof token === 'string' && TOKEN_SHAPE.test(token);
}

async function sha256Hex(text: string): Promise<string | undefined> {
  try {
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
    return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
  } catch {
    return undefined;
  }
}

// Notes that owner was confirmed for token; answers true when the record was written.
export async function rememberOwner(owner: unknown, token: unknown): Promise<boolean> {
  changes += 1;
  const started = changes;
  const account = validOwner(owner);
  if (account === undefined || !isTokenShaped(token)) {
    removeKey(OFFLINE_OWNER_KEY);
    return false;
  }
  const hash = await sha256Hex(token);
  if (changes !== started || hash === undefined || !HASH_SHAPE.test(hash)) return false;
  return writeText(
    OFFLINE_OWNER_KEY,
    JSON.stringify({ schema: 1, owner: account, credential_hash: hash, confirmed_at: Date.now() }),
  );
}

// The account confirmed for token within the last 30 days, else undefined.
export async function readOwner(token: unknown): Promise<string | undefined> {
  if (!isTokenShaped(token)) return undefined;
  const record = readJson(OFFLINE_OWNER_KEY);
  if (!isPlainRecord(record) || record.schema !== 1) return undefined;
  const owner = typeof record.owner === 'string' ? validOwner(record.owner) : undefined;
  const confirmedAt = record.confirmed_at;
  if (owner === undefined || typeof confirmedAt !== 'number' || !Number.isFinite(confirmedAt))
    return undefined;
  const age = Date.now() - confirmedAt;
  if (age < 0 || !(age < OWNER_LIFE_MS)) return undefined;
  const started = changes;
  const hash = await sha256Hex(token);
  if (changes !== started || hash === undefined) return undefined;
  return hash === record.credential_hash ? owner : undefined;
}

export function clearOwner(): void {
  changes += 1;
  removeKey(OFFLINE_OWNER_KEY);
}
