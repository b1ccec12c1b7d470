// The smart-money items of the home broadcast, and the named actions of a window. One linear pass
// per input list with each time read once; only the per-category sorts are n log n.
import { isWalletOnPlatform, platformLabel } from './addresses';
import { actorName, clueSide, clueSummary, clueTitle, isNamedActor } from './clueTexts';
import { formatAgo, formatUsdCn } from './formatters';
import { SIDES, WALLET_ACTIONS, type Clue, type NamedAction, type WalletAction } from './records';
import { timeMs } from '../../core/util/localTime';

const MINUTE_MS = 60_000;
const ACTION_WINDOW_MS = 3_600_000;
const MAX_ITEMS = 16;
const DEFAULT_WINDOW_MIN = 60;

export interface NamedActionItem {
  id: string;
  kind: 'named_action';
  symbol: string | undefined;
  amount_usd: number;
  latest_at: NamedAction['ended_at'];
  followed_count: 0 | 1;
  action: string;
}

export type SmartCategory = 'favorite' | 'followed' | 'actor' | 'discovery';

export interface SmartItem {
  id: string;
  kind: 'clue' | 'wallet_action';
  category: SmartCategory;
  tag: '自选' | '关注' | '人物' | '发现';
  symbol: string;
  heading: string;
  summary: string;
  direction: string;
  readKey: string;
  latestAt: number; // ms
  source: Clue | WalletAction;
}

export interface SmartItemInputs {
  clues?: readonly Clue[] | null;
  symbols?: readonly string[] | null; // the favourite contracts
  namedActions?: readonly NamedAction[] | null;
  followedActions?: readonly WalletAction[] | null;
}

function positiveAmount(value: unknown): number {
  const amount = typeof value === 'number' ? value : typeof value === 'string' ? Number(value) : NaN;
  return Number.isFinite(amount) && amount > 0 ? amount : NaN;
}

// Whether an action record is one a view may show: a wallet valid on its venue, a known action and
// side, and a positive amount.
function isShowableAction(action: NamedAction): boolean {
  return (
    isWalletOnPlatform(action.platform, action.address) &&
    WALLET_ACTIONS.has(action.action) &&
    SIDES.has(action.side) &&
    positiveAmount(action.amount_usd) > 0
  );
}

export function namedActionItems(
  actions: readonly NamedAction[] | null | undefined,
  windowMin = DEFAULT_WINDOW_MIN,
  now = Date.now(),
  symbol?: string,
): NamedActionItem[] {
  const items: NamedActionItem[] = [];
  const since = now - windowMin * MINUTE_MS;
  for (const action of actions ?? []) {
    if (!action || typeof action !== 'object') continue;
    if (!isNamedActor(action.identity, now) || !isShowableAction(action)) continue;
    const ended = timeMs(action.ended_at);
    if (!(ended >= since && ended <= now)) continue;
    if (symbol !== undefined && action.symbol !== symbol) continue;
    items.push({
      id: `named-action:${String(action.id)}`,
      kind: 'named_action',
      symbol: action.symbol,
      amount_usd: positiveAmount(action.amount_usd),
      latest_at: action.ended_at,
      followed_count: action.followed === true ? 1 : 0,
      action: action.action as string,
    });
  }
  return items;
}

function baseOf(symbol: string): string {
  return symbol.endsWith('USDT') ? symbol.slice(0, -4) : symbol;
}

function clueItems(inputs: SmartItemInputs, now: number, favourites: Set<string>): SmartItem[] {
  const items: SmartItem[] = [];
  const taken = new Set<string>();
  for (const clue of inputs.clues ?? []) {
    if (!clue || typeof clue !== 'object') continue;
    const symbol = clue.symbol;
    if (typeof symbol !== 'string' || symbol === '' || taken.has(symbol)) continue;
    const latest = timeMs(clue.latest_at);
    const window =
      typeof clue.window_min === 'number' && clue.window_min > 0 ? clue.window_min : DEFAULT_WINDOW_MIN;
    if (!Number.isFinite(latest) || latest > now || now - latest > window * MINUTE_MS) continue;
    taken.add(symbol);
    const favourite = favourites.has(symbol);
    items.push({
      id: `clue:${String(clue.id)}`,
      kind: 'clue',
      category: favourite ? 'favorite' : 'discovery',
      tag: favourite ? '自选' : '发现',
      symbol,
      heading: '',
      summary: '',
      direction: '',
      readKey: [clue.id, clue.latest_at, clue.amount_usd, clue.long_amount_usd, clue.short_amount_usd]
        .map(String)
        .join(':'),
      latestAt: latest,
      source: clue,
    });
  }
  return items;
}

function actionItems(
  actions: readonly WalletAction[] | null | undefined,
  category: 'followed' | 'actor',
  now: number,
  seen: Set<string>,
): SmartItem[] {
  const items: SmartItem[] = [];
  for (const action of actions ?? []) {
    if (!action || typeof action !== 'object') continue;
    const id = String(action.id);
    if (seen.has(id)) continue;
    if (category === 'followed' ? action.followed !== true : !isNamedActor(action.identity, now)) continue;
    if (!isShowableAction(action)) continue;
    const ended = timeMs(action.ended_at);
    if (!Number.isFinite(ended) || ended > now || now - ended > ACTION_WINDOW_MS) continue;
    seen.add(id);
    const symbol = typeof action.symbol === 'string' ? action.symbol : '';
    items.push({
      id: `wallet-action:${id}`,
      kind: 'wallet_action',
      category,
      tag: category === 'followed' ? '关注' : '人物',
      symbol,
      heading: '',
      summary: '',
      direction: '',
      readKey: `${id}:${String(action.ended_at)}:${String(action.amount_usd)}`,
      latestAt: ended,
      source: action,
    });
  }
  return items;
}

// The texts of an item, made only for the few items picked: grading and formatting every
// candidate would cost more than choosing among them.
function withTexts(item: SmartItem, now: number): SmartItem {
  if (item.kind === 'clue') {
    const clue = item.source as Clue;
    const window =
      typeof clue.window_min === 'number' && clue.window_min > 0 ? clue.window_min : DEFAULT_WINDOW_MIN;
    return {
      ...item,
      heading: `${item.symbol} · ${clueTitle(clue)}`,
      summary: `近${window / 60}h · ${clueSummary(clue)}`,
      direction: clueSide(clue),
    };
  }
  const action = item.source as WalletAction;
  const actionText = typeof action.action_text === 'string' ? action.action_text : '';
  const venue = platformLabel(action.platform) ?? String(action.platform);
  return {
    ...item,
    heading: `${actorName(action, now)} · ${actionText} ${item.symbol}`,
    summary: `${formatUsdCn(positiveAmount(action.amount_usd))} · ${venue} · ${formatAgo(item.latestAt, now)}`,
    direction: action.side as string,
  };
}

const ROUND_ORDER: readonly SmartCategory[] = ['favorite', 'followed', 'actor', 'discovery'];

// At most 16 items for the home broadcast: one of each category in turn (favourites, followed
// wallets, named actors, discoveries), each category unread first, then newest first.
export function buildSmartItems(
  inputs: SmartItemInputs,
  now: number,
  readKeys: ReadonlySet<string> = new Set(),
): SmartItem[] {
  const favourites = new Set((inputs.symbols ?? []).filter((s) => typeof s === 'string').map(baseOf));
  const seen = new Set<string>();
  const all = [
    ...clueItems(inputs, now, favourites),
    ...actionItems(inputs.followedActions, 'followed', now, seen),
    ...actionItems(inputs.namedActions, 'actor', now, seen),
  ];
  const byCategory: Record<SmartCategory, SmartItem[]> = {
    favorite: [],
    followed: [],
    actor: [],
    discovery: [],
  };
  for (const item of all) byCategory[item.category].push(item);
  const order = (a: SmartItem, b: SmartItem) =>
    Number(readKeys.has(a.readKey)) - Number(readKeys.has(b.readKey)) ||
    b.latestAt - a.latestAt ||
    (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
  const queues = ROUND_ORDER.map((category) => byCategory[category].sort(order));
  const picked: SmartItem[] = [];
  for (let round = 0; picked.length < MAX_ITEMS; round += 1) {
    let any = false;
    for (const queue of queues) {
      const item = queue[round];
      if (item === undefined) continue;
      any = true;
      if (picked.length < MAX_ITEMS) picked.push(withTexts(item, now));
    }
    if (!any) break;
  }
  return picked;
}
