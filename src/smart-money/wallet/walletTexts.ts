// The wallet screen's labels and number texts: tags, story status and basis lines, action
// labels, prices, sides and the performance figures. Everything reads untrusted answers.
import { formatLocalTime } from '../kit';

const MINUS = '−';
const CONCENTRATED_SHARE = 0.7;
const LONG_HOLD_HOURS = 24;

const smallNumber = new Intl.NumberFormat('en-US', { maximumFractionDigits: 8 });
const largeNumber = new Intl.NumberFormat('en-US', { maximumFractionDigits: 2 });

export interface DetailWallet {
  observation_only?: unknown;
  history_verified?: unknown;
  avg_hold_hours?: unknown;
}

export interface DetailPosition {
  position_value?: unknown;
}

export interface WalletStory {
  id?: unknown;
  symbol?: unknown;
  side?: unknown;
  status?: unknown;
  actions?: unknown;
  net_pnl?: unknown;
  started_at?: unknown;
  basis?: unknown;
  incomplete_start?: unknown;
}

export function numberOf(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return NaN;
}

export function walletTags(wallet: DetailWallet | undefined, positions: readonly DetailPosition[]): string[] {
  const tags: string[] = [];
  if (wallet?.observation_only === true) tags.push('持仓观察');
  const hold = numberOf(wallet?.avg_hold_hours);
  if (Number.isFinite(hold) && hold >= LONG_HOLD_HOURS) tags.push('低频调仓');
  const values = positions
    .map((position) => numberOf(position.position_value))
    .filter((v) => Number.isFinite(v) && v > 0);
  const sum = values.reduce((total, value) => total + value, 0);
  if (sum > 0 && Math.max(...values) >= CONCENTRATED_SHARE * sum) tags.push('持仓集中');
  if (wallet?.history_verified === true) tags.push('历史完整');
  else if (wallet?.history_verified === false) tags.push('历史不足');
  return tags;
}

function storyActions(story: WalletStory): Record<string, unknown>[] {
  return Array.isArray(story.actions)
    ? story.actions.filter((a): a is Record<string, unknown> => typeof a === 'object' && a !== null)
    : [];
}

export function storyStatusText(story: WalletStory): string {
  switch (story.status) {
    case 'awaiting_update':
      return '等待持仓更新';
    case 'closed':
      return '持仓已结束';
    case 'last_observed_closed':
      return '已观察到仓位归零';
  }
  const adds = storyActions(story).filter((action) => action.action === 'add').length;
  return adds > 0 ? `观察到 ${adds} 次加仓` : '持仓观察中';
}

export const storyEnded = (story: WalletStory) =>
  story.status === 'closed' || story.status === 'last_observed_closed';

export function storyBasisLine(story: WalletStory): string {
  const parts = [formatLocalTime(story.started_at), story.basis === 'snapshot' ? '快照观察' : '成交记录'];
  if (story.incomplete_start === true) parts.push('起点不完整');
  return parts.join(' · ');
}

const ACTION_WORDS: Record<string, string> = { open: '开', add: '加', reduce: '减', close: '平' };

export function actionLabel(action: unknown, side: unknown): string {
  const word =
    typeof action === 'string' && Object.hasOwn(ACTION_WORDS, action) ? ACTION_WORDS[action] : '观察';
  return `${word}${side === 'long' ? '多' : '空'}`;
}

// Prices and sizes: up to 8 decimals below 1, else up to 2, en-US grouping; "—" when missing.
export function formatQuantity(value: unknown): string {
  const number = numberOf(value);
  if (!Number.isFinite(number)) return '—';
  return (Math.abs(number) < 1 ? smallNumber : largeNumber).format(number).replace('-', MINUS);
}

export function sideText(side: unknown): string {
  if (side === 'long') return '多仓';
  if (side === 'short') return '空仓';
  return '—';
}

export function winRateText(value: unknown): string {
  const rate = numberOf(value);
  return Number.isFinite(rate) ? `${(rate * 100).toFixed(1)}%` : '—';
}

export function profitFactorText(value: unknown): string {
  const factor = numberOf(value);
  return Number.isFinite(factor) ? factor.toFixed(2) : '—';
}

export function averageHoldText(hours: unknown): string {
  const value = numberOf(hours);
  return Number.isFinite(value) ? `${(value / 24).toFixed(1)}` : '—';
}
