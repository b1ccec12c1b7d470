// Home insights: the clues, named actions and per-coin signals of the home page. One copy per
// account in memory; a field-restricted copy in local storage is public data that any account on
// this machine may draw from before its own answer arrives (never follow state or unread counts).
import { isPlainRecord, readJson, writeText } from '../../core/cache/localStore';
import { timeMs } from '../../core/util/localTime';
import { ACCOUNT_CHANGED, droppedError } from './dropped';
import type { HomeInsights } from './records';

export const HOME_INSIGHTS_KEY = 'qv-home-insights-public-v1';
export const HOME_INSIGHTS_UNAVAILABLE = '重点线索暂时不可用';
const HOME_INSIGHTS_PATH = '/v1/smart-money/home-insights';
const REUSE_MS = 30_000;
const PUBLIC_COPY_LIFE_MS = 21_600_000;
const TIMEOUT_MS = 8_000;

const CLUE_FIELDS = [
  'id',
  'kind',
  'symbol',
  'direction',
  'window_min',
  'address_count',
  'wallet_count',
  'long_address_count',
  'short_address_count',
  'long_amount_usd',
  'short_amount_usd',
  'amount_usd',
  'latest_at',
  'started_at',
  'title',
  'basis',
];
const MEMBER_FIELDS = [
  'wallet_id',
  'address',
  'platform',
  'side',
  'amount_usd',
  'latest_at',
  'actions',
  'evidence_type',
];
const ACTION_FIELDS = [
  'id',
  'wallet_id',
  'address',
  'platform',
  'symbol',
  'side',
  'action',
  'action_text',
  'amount_usd',
  'started_at',
  'ended_at',
  'evidence_type',
];
const IDENTITY_FIELDS = [
  'id',
  'name',
  'status',
  'status_text',
  'revision',
  'verified_at',
  'updated_at',
  'review_due_at',
];
const SIGNAL_FIELDS = ['long_usd', 'short_usd', 'position_count', 'long_pct', 'observed_at'];

function pick(source: Record<string, unknown>, fields: readonly string[]): Record<string, unknown> {
  const copy: Record<string, unknown> = {};
  for (const field of fields) if (field in source) copy[field] = source[field];
  return copy;
}

function withIdentity(source: Record<string, unknown>, fields: readonly string[]): Record<string, unknown> {
  const copy = pick(source, fields);
  if (isPlainRecord(source.identity)) copy.identity = pick(source.identity, IDENTITY_FIELDS);
  return copy;
}

const records = (value: unknown) => (Array.isArray(value) ? value.filter(isPlainRecord) : []);

// The public copy: the listed fields only, so that nothing of the account travels to another one.
export function restrictHomeInsights(value: HomeInsights): HomeInsights {
  const signals: Record<string, Record<string, unknown>> = {};
  if (isPlainRecord(value.signals)) {
    for (const [base, signal] of Object.entries(value.signals)) {
      if (isPlainRecord(signal)) signals[base] = pick(signal, SIGNAL_FIELDS);
    }
  }
  return {
    as_of: value.as_of,
    clues: records(value.clues).map((clue) => ({
      ...pick(clue, CLUE_FIELDS),
      members: records(clue.members).map((member) => withIdentity(member, MEMBER_FIELDS)),
    })),
    named_actions: records(value.named_actions).map((action) => withIdentity(action, ACTION_FIELDS)),
    signals,
  } as HomeInsights;
}

function isUsable(value: unknown): value is HomeInsights {
  return isPlainRecord(value) && Array.isArray(value.clues) && Number.isFinite(timeMs(value.as_of));
}

export interface HomeInsightsDeps {
  request<T>(path: string, options: { auth: boolean; priority: 'high'; timeout: number }): Promise<T>;
  ownerKey(): string | null;
  now(): number;
}

interface Copy {
  owner: string;
  at: number;
  data: HomeInsights;
}

const accountChanged = () => droppedError(ACCOUNT_CHANGED);

export class HomeInsightsStore {
  private copy: Copy | null = null;
  private readonly running = new Map<string, Promise<HomeInsights>>();

  constructor(private readonly deps: HomeInsightsDeps) {}

  load({ force = false } = {}): Promise<HomeInsights> {
    const owner = this.deps.ownerKey();
    if (!owner) return Promise.reject(accountChanged());
    const shared = this.running.get(owner);
    if (shared) return shared;
    const copy = this.copy;
    if (!force && copy && copy.owner === owner) {
      const age = this.deps.now() - copy.at;
      if (age >= 0 && age < REUSE_MS) return Promise.resolve(copy.data);
    }
    const read = this.deps
      .request<unknown>(HOME_INSIGHTS_PATH, { auth: true, priority: 'high', timeout: TIMEOUT_MS })
      .then((answer) => {
        if (this.deps.ownerKey() !== owner) throw accountChanged();
        if (!isUsable(answer)) throw new Error(HOME_INSIGHTS_UNAVAILABLE);
        const at = this.deps.now();
        this.copy = { owner, at, data: answer };
        writeText(HOME_INSIGHTS_KEY, JSON.stringify({ at, data: restrictHomeInsights(answer) }));
        return answer;
      });
    this.running.set(owner, read);
    const done = () => {
      if (this.running.get(owner) === read) this.running.delete(owner);
    };
    read.then(done, done);
    return read;
  }

  cached(): HomeInsights | undefined {
    const owner = this.deps.ownerKey();
    if (owner && this.copy?.owner === owner) return this.copy.data;
    const stored = readJson(HOME_INSIGHTS_KEY);
    if (!isPlainRecord(stored) || typeof stored.at !== 'number' || !isUsable(stored.data)) return undefined;
    const age = this.deps.now() - stored.at;
    return age >= 0 && age < PUBLIC_COPY_LIFE_MS ? restrictHomeInsights(stored.data) : undefined;
  }

  // A value the public dashboard delivered: taken unless the copy at hand is newer. The followed
  // actions of the same account are kept, since the public value cannot carry them.
  acceptPrepared(value: unknown): boolean {
    const owner = this.deps.ownerKey();
    if (!owner || !isPlainRecord(value) || value.as_of === undefined) return false;
    const next = value as HomeInsights;
    const current = this.copy?.owner === owner ? this.copy.data : undefined;
    if (current && timeMs(current.as_of) > timeMs(next.as_of)) return false;
    const followed = current?.followed_actions;
    this.copy = {
      owner,
      at: this.deps.now(),
      data: followed === undefined ? next : { ...next, followed_actions: followed },
    };
    return true;
  }

  clear(): void {
    this.copy = null;
    this.running.clear();
  }
}
