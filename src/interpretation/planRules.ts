// A plan is judged again whenever it is shown: whether it is still waiting, has run out, was
// invalidated or is only an observation; how its entry relates to the price now; whether its targets
// pay for its risk. Everything here is a pure function of the plan as delivered and the time.
import { isJointSchool } from './board';

export type Loose = Record<string, unknown>;

export type PlanStateKind = 'invalid' | 'observing' | 'expired' | 'review' | 'confirmed' | 'waiting';
export type PlanMode = 'execution' | 'branch' | 'scenario';

export interface PlanState {
  kind: PlanStateKind;
  label: string;
  until: number | null;
  scope: 'entry' | 'review';
}

export interface EntryStyle {
  label: string;
  triggerLabel: string;
  pendingAction: string | null;
}

export interface PlanTarget extends Loose {
  ordinal: number;
  price?: unknown;
}

export const asRecord = (value: unknown): Loose | undefined =>
  value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Loose) : undefined;

export const asList = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

export const isPresent = (value: unknown): boolean => value !== undefined && value !== null && value !== '';

// A positive finite number, or a text that reads as one; null for anything else.
export function positiveNumber(value: unknown): number | null {
  const number = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof number === 'number' && Number.isFinite(number) && number > 0 ? number : null;
}

// A deadline as milliseconds, from an ISO text or a millisecond count; null when unreadable.
export function parseDeadline(value: unknown): number | null {
  const time = typeof value === 'string' ? Date.parse(value) : typeof value === 'number' ? value : Number.NaN;
  return Number.isFinite(time) ? time : null;
}

// The plan's own deadline text or value: `valid_until`, else `expires_at`.
export function ownDeadline(plan: Loose | undefined): unknown {
  if (!plan) return undefined;
  return isPresent(plan.valid_until) ? plan.valid_until : plan.expires_at;
}

const INVALID_STATUSES: ReadonlySet<string> = new Set([
  'invalid',
  'invalidated',
  'cancelled',
  'canceled',
  'advisory_structure_invalidated',
]);
const NO_TRADE_ACTIONS: ReadonlySet<unknown> = new Set(['no_trade', 'insufficient_data']);

function statusesOf(plan: Loose | undefined): string[] {
  if (!plan) return [];
  return [plan.status, plan.state, plan.stage]
    .filter((value): value is string => typeof value === 'string' && value !== '')
    .map((value) => value.toLowerCase());
}

// The scenario an execution plan leads with: the preferred one, else the one on the preferred
// side, else the first.
export function leadScenario(plan: Loose): Loose | undefined {
  const scenarios = asList(plan.scenarios)
    .map(asRecord)
    .filter((item): item is Loose => item !== undefined);
  return (
    scenarios.find((scenario) => scenario.preferred === true) ??
    scenarios.find((scenario) => isPresent(scenario.side) && scenario.side === plan.preferred_side) ??
    scenarios[0]
  );
}

export function planState(plan: unknown, now: number, mode: PlanMode): PlanState {
  const record = asRecord(plan) ?? {};
  const lead = mode === 'execution' ? leadScenario(record) : record;
  const statuses = [...statusesOf(record), ...statusesOf(lead)];
  const deadlineValue = [record.valid_until, record.expires_at, lead?.valid_until, lead?.expires_at].find(
    isPresent,
  );
  const until = parseDeadline(deadlineValue);
  const scope = mode === 'branch' || record.expiry_scope === 'entry' ? 'entry' : 'review';
  const state = (kind: PlanStateKind, label: string): PlanState => ({ kind, label, until, scope });

  if (statuses.some((status) => INVALID_STATUSES.has(status))) return state('invalid', '方案已失效');
  const observing =
    record.execution_blocked === true ||
    lead?.execution_blocked === true ||
    record.direction === 'NO_TRADE' ||
    lead?.direction === 'NO_TRADE' ||
    NO_TRADE_ACTIONS.has(record.action) ||
    (mode === 'execution' && asList(record.scenarios).length === 0);
  if (observing) return state('observing', '观望');
  if (statuses.includes('expired') || (until !== null && now >= until)) {
    return scope === 'entry' ? state('expired', '入场条件已到期') : state('review', '需要重新复核');
  }
  if (statuses.includes('confirmed_reaction')) return state('confirmed', '分析时已确认');
  return state('waiting', '等待确认');
}

// A scenario judged together with its plan: the plan's end, block and earlier deadline carry over.
export function scenarioState(executionPlan: unknown, scenario: unknown, now: number): PlanState {
  const plan = asRecord(executionPlan) ?? {};
  const copy: Loose = { ...(asRecord(scenario) ?? {}) };
  if (isPresent(plan.expiry_scope)) copy.expiry_scope = plan.expiry_scope;
  const ended = statusesOf(plan).find((status) => INVALID_STATUSES.has(status) || status === 'expired');
  if (ended !== undefined) copy.status = ended;
  if (plan.execution_blocked === true) copy.execution_blocked = true;
  if (plan.direction === 'NO_TRADE' || NO_TRADE_ACTIONS.has(plan.action)) copy.direction = 'NO_TRADE';
  const planDeadline = parseDeadline(ownDeadline(plan));
  const ownLimit = parseDeadline(ownDeadline(copy));
  if (planDeadline !== null && (ownLimit === null || planDeadline < ownLimit)) {
    copy.valid_until = ownDeadline(plan);
  }
  return planState(copy, now, 'scenario');
}

// ---- entry style ----

type Side = 'long' | 'short';

function sideOf(plan: Loose): Side | null {
  if (plan.side === 'long' || plan.side === 'short') return plan.side;
  if (isPresent(plan.side)) return null;
  if (plan.direction === '做多') return 'long';
  if (plan.direction === '做空') return 'short';
  return null;
}

const EXECUTION_STYLES: Readonly<Record<string, { long: string; short: string; trigger: string }>> = {
  retest_close: {
    long: '回踩确认后做多',
    short: '反弹确认后做空',
    trigger: '回试观察位（确认后另核入场价）',
  },
  advance_limit: { long: '回踩做多', short: '反弹做空', trigger: '计划入场参考' },
  breakout_close: { long: '等待突破做多', short: '等待跌破做空', trigger: '收盘确认参考' },
  current_market: { long: '现价做多', short: '现价做空', trigger: '允许现价参考' },
};

const PRICE_TOLERANCE = 1e-9;

// The entry price a plan is judged by, or `inside` when its zone holds the reference price.
function entryPrice(plan: Loose, reference: number | null): number | 'inside' | null {
  const entry = positiveNumber(plan.entry);
  if (entry !== null) return entry;
  const zone = asList(plan.entry_zone).map(positiveNumber);
  if (zone.length === 0 || zone.some((value) => value === null)) return null;
  const values = zone as number[];
  if (reference !== null && reference >= Math.min(...values) && reference <= Math.max(...values))
    return 'inside';
  return values.reduce((sum, value) => sum + value, 0) / values.length;
}

export function entryStyle(plan: unknown, referencePrice: unknown, school: unknown): EntryStyle | null {
  const record = asRecord(plan);
  if (!record || record.direction === 'NO_TRADE') return null;
  const side = sideOf(record);
  if (side === null) return null;
  const long = side === 'long';
  const fallback: EntryStyle = {
    label: long ? '做多' : '做空',
    triggerLabel: '条件触发参考',
    pendingAction: null,
  };

  const typed =
    typeof record.execution_type === 'string' ? EXECUTION_STYLES[record.execution_type] : undefined;
  if (typed && isJointSchool(school)) {
    const label = long ? typed.long : typed.short;
    const pendingAction = record.execution_type === 'current_market' ? null : label;
    return { label, triggerLabel: typed.trigger, pendingAction };
  }

  const reference = positiveNumber(referencePrice);
  const entry = entryPrice(record, reference);
  if (entry === null || entry === 'inside') return fallback;
  const atMarket =
    reference !== null && Math.abs(reference - entry) <= Math.max(entry, reference) * PRICE_TOLERANCE;
  if (record.current_price_reference === true || atMarket) {
    return { label: long ? '现价做多' : '现价做空', triggerLabel: '现价入场参考', pendingAction: null };
  }
  if (reference === null) return fallback;
  const label = long
    ? entry > reference
      ? '突破追多'
      : '回踩做多'
    : entry < reference
      ? '跌破追空'
      : '反弹做空';
  return { label, triggerLabel: `${label}触发`, pendingAction: `等待${label}` };
}

// What an execution plan asks the user to do.
export function actionLabel(executionPlan: unknown, referencePrice: unknown, school: unknown): string {
  const plan = asRecord(executionPlan) ?? {};
  const fallback = typeof plan.action_label === 'string' ? plan.action_label : '';
  if (plan.action !== 'wait' || plan.execution_blocked === true) return fallback;
  const scenarios = asList(plan.scenarios).map(asRecord);
  const preferred =
    scenarios.find((scenario) => scenario?.preferred === true) ??
    scenarios.find((scenario) => isPresent(scenario?.side) && scenario?.side === plan.preferred_side);
  return entryStyle(preferred, referencePrice, school)?.pendingAction ?? fallback;
}

// ---- economy ----

// Round-trip trading cost assumed against the entry price.
const COST_RATE = 0.0014;

export function isEconomic(plan: unknown): boolean {
  const record = asRecord(plan);
  if (!record || (record.direction !== '做多' && record.direction !== '做空')) return false;
  const entry = positiveNumber(record.entry);
  const stop = positiveNumber(record.stop_loss);
  const tp1 = positiveNumber(record.tp1);
  if (entry === null || stop === null || tp1 === null) return false;
  const sign = record.direction === '做多' ? 1 : -1;
  const cost = entry * COST_RATE;
  const risk = sign * (entry - stop);
  if (risk <= 0 || sign * (tp1 - entry) <= cost) return false;
  const ratios = [tp1, positiveNumber(record.tp2)]
    .filter((target): target is number => target !== null)
    .map((target) => (sign * (target - entry) - cost) / (risk + cost));
  return Math.max(...ratios) >= 1;
}

export const UNECONOMIC_REASON = '已提供目标的净收益小于止损风险，保留结构观察，等待更合适的交易位置';

// A plan whose targets do not pay for its risk stays on screen as an observation of its structure.
export function demotePlan(plan: Loose): Loose {
  if (!isPresent(plan.entry) || isEconomic(plan)) return plan;
  return {
    ...plan,
    direction: 'NO_TRADE',
    status: 'observation',
    quality: 'uneconomic',
    label: plan.direction === '做空' ? '做空结构观察' : '做多结构观察',
    watch_level: isPresent(plan.watch_level) ? plan.watch_level : plan.entry,
    blocked_reason: UNECONOMIC_REASON,
    scenario_role: '结构观察',
  };
}

export interface ResolvedBranch {
  side: string;
  branch: Loose;
  // The branch as delivered, when another one (its supplement or its demotion) is shown instead.
  original: Loose;
}

export function resolveBranches(currentPlan: unknown): ResolvedBranch[] {
  const plan = asRecord(currentPlan) ?? {};
  const branches = asRecord(plan.branches) ?? {};
  const supplements = asRecord(plan.supplemental_branches) ?? {};
  const resolved: ResolvedBranch[] = [];
  for (const [side, value] of Object.entries(branches)) {
    const branch = asRecord(value);
    if (!branch) continue;
    const supplement = asRecord(supplements[side]);
    let shown: Loose;
    if (branch.direction === 'NO_TRADE' || isEconomic(branch)) shown = branch;
    else if (supplement && isEconomic(supplement)) shown = supplement;
    else shown = demotePlan(isPresent(branch.source_structure_id) ? branch : (supplement ?? branch));
    resolved.push({ side, branch: shown, original: branch });
  }
  return resolved;
}

// ---- targets ----

export function planTargets(plan: unknown): PlanTarget[] {
  const record = asRecord(plan) ?? {};
  const targets = asList(record.targets);
  if (targets.length > 0) {
    return targets.map((target, index) => ({
      ...(asRecord(target) ?? { price: target }),
      ordinal: index + 1,
    }));
  }
  const found: PlanTarget[] = [];
  for (const ordinal of [1, 2, 3]) {
    const price = record[`tp${ordinal}`];
    if (positiveNumber(price) === null) continue;
    const rr = record[`rr${ordinal}`] ?? (ordinal === 2 ? record.rr : undefined);
    found.push(isPresent(rr) ? { ordinal, price, rr } : { ordinal, price });
  }
  return found;
}
