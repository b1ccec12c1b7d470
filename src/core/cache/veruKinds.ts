// The kinds of stored views, their keys and the rules a stored record must meet to be used.
import { isPlainRecord } from './localStore';

export type VeruKind = 'news-detail' | 'history-detail' | 'history-list';
export type VeruScope = 'public' | 'private';

interface KindRule {
  scope: VeruScope;
  validityMs: number;
  largestItem: number;
  accepts: (data: unknown, id: string) => boolean;
}

const DAY_MS = 86_400_000;
const HISTORY_LIST_LENGTH = 50;

function isNewsDetail(data: unknown, id: string): boolean {
  return (
    isPlainRecord(data) &&
    typeof data.title === 'string' &&
    typeof data.content === 'string' &&
    !data.pending &&
    `${String(data.kind)}:${String(data.id)}` === id
  );
}

function isHistoryDetail(data: unknown): boolean {
  if (!isPlainRecord(data) || !isPlainRecord(data.snapshot)) return false;
  if (!data.snapshot.analysis || !data.snapshot.packet) return false;
  return data.messages === undefined || Array.isArray(data.messages);
}

function isHistoryList(data: unknown): boolean {
  return (
    Array.isArray(data) &&
    data.length <= HISTORY_LIST_LENGTH &&
    data.every(
      (item) =>
        isPlainRecord(item) && typeof item.id === 'number' && Number.isSafeInteger(item.id) && item.id > 0,
    )
  );
}

export const VERU_KINDS: Record<VeruKind, KindRule> = {
  'news-detail': { scope: 'public', validityMs: 7 * DAY_MS, largestItem: 524_288, accepts: isNewsDetail },
  'history-detail': {
    scope: 'private',
    validityMs: 30 * DAY_MS,
    largestItem: 1_048_576,
    accepts: isHistoryDetail,
  },
  'history-list': { scope: 'private', validityMs: 7 * DAY_MS, largestItem: 524_288, accepts: isHistoryList },
};

export const SCOPE_BUDGETS: Record<VeruScope, { records: number; bytes: number }> = {
  public: { records: 30, bytes: 4_194_304 },
  private: { records: 128, bytes: 33_554_432 },
};

export const PREVIEW_LIMIT = 16_384;
const MAX_ID_LENGTH = 256;
const OWNER_PATTERN = /^[1-9][0-9]{0,18}$/;
// eslint-disable-next-line no-control-regex
const CONTROL_CHARACTERS = /[\u0000-\u001f]/;

export function isKnownKind(kind: unknown): kind is VeruKind {
  return typeof kind === 'string' && Object.hasOwn(VERU_KINDS, kind);
}

// An account id as decimal text without leading zero, 1 to 19 digits; else undefined.
export function validOwner(owner: unknown): string | undefined {
  const text = typeof owner === 'number' && Number.isSafeInteger(owner) ? String(owner) : owner;
  return typeof text === 'string' && OWNER_PATTERN.test(text) ? text : undefined;
}

export interface VeruAddress {
  key: string;
  kind: VeruKind;
  id: string;
  owner: string | null;
  scope: VeruScope;
}

// Where a view lives, or undefined when the kind, id or (for private kinds) owner is unusable.
export function veruAddress(kind: unknown, id: unknown, owner?: unknown): VeruAddress | undefined {
  if (!isKnownKind(kind)) return undefined;
  if (id === undefined || id === null) return undefined;
  const text = String(id);
  if (text === '' || text.length > MAX_ID_LENGTH || CONTROL_CHARACTERS.test(text)) return undefined;
  const encoded = encodeURIComponent(text);
  const { scope } = VERU_KINDS[kind];
  if (scope === 'public') return { key: `public:${kind}:${encoded}`, kind, id: text, owner: null, scope };
  const account = validOwner(owner);
  if (account === undefined) return undefined;
  return { key: `private:${account}:${kind}:${encoded}`, kind, id: text, owner: account, scope };
}

// The fields shared by view records and their metadata records.
export interface VeruHeader {
  key: string;
  kind: VeruKind;
  id: string;
  owner: string | null;
  private: boolean;
  schema: 1;
  bytes: number;
  saved_at: number;
  touched_at: number;
  source_at: number | null;
  revision: number | null;
}

export interface VeruRecord<T = unknown> extends VeruHeader {
  data: T;
}

export interface VeruMetadata extends VeruHeader {
  preview?: Record<string, unknown>;
}

// Whether a stored record (or metadata record) may still be used at now.
export function isUsableHeader(record: unknown, now: number): record is VeruHeader {
  if (!isPlainRecord(record) || record.schema !== 1 || !isKnownKind(record.kind)) return false;
  const rule = VERU_KINDS[record.kind];
  if (record.private !== (rule.scope === 'private')) return false;
  const savedAt = record.saved_at;
  const bytes = record.bytes;
  if (typeof savedAt !== 'number' || !Number.isFinite(savedAt) || now < savedAt) return false;
  if (!(now - savedAt < rule.validityMs)) return false;
  return typeof bytes === 'number' && Number.isFinite(bytes) && bytes > 0 && bytes <= rule.largestItem;
}

export function scopeOf(record: VeruHeader): VeruScope {
  return record.private ? 'private' : 'public';
}

// Newer by revision when both have one, else by the time written.
export function isNewer(candidate: VeruHeader, than: VeruHeader): boolean {
  if (candidate.revision !== null && than.revision !== null && candidate.revision !== than.revision)
    return candidate.revision > than.revision;
  return candidate.saved_at > than.saved_at;
}
