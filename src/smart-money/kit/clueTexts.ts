// The labels and texts of clues and named actors that every smart-money view shows.
import { shortAddress } from './addresses';
import { formatUsdCn } from './formatters';
import { divergenceGrade } from './grading';
import type { Clue, WalletIdentity } from './records';
import { timeMs } from '../../core/util/localTime';

const SHOWN_STATUSES: ReadonlySet<unknown> = new Set(['confirmed', 'reported', 'suspected']);

// Whether an identity may be shown at time now: a known status, a name, and a review still due.
export function isValidIdentity(identity: WalletIdentity | null | undefined, now: number): boolean {
  if (!identity || typeof identity !== 'object') return false;
  if (!SHOWN_STATUSES.has(identity.status)) return false;
  if (typeof identity.name !== 'string' || identity.name.trim() === '') return false;
  return timeMs(identity.review_due_at) > now;
}

// Whether an identity is valid and not merely suspected (an actor the views may name as such).
export function isNamedActor(identity: WalletIdentity | null | undefined, now: number): boolean {
  return isValidIdentity(identity, now) && identity?.status !== 'suspected';
}

export function actorName(
  wallet: { address?: unknown; identity?: WalletIdentity | null },
  now: number,
): string {
  const identity = wallet.identity;
  if (identity && isValidIdentity(identity, now)) {
    const name = identity.name as string;
    return identity.status === 'suspected' ? `疑似${name}` : name;
  }
  return shortAddress(wallet.address);
}

function isDivergence(clue: Clue): boolean {
  return clue.kind === 'divergence';
}

export function clueLabel(clue: Clue): string {
  if (isDivergence(clue))
    return divergenceGrade(clue.long_amount_usd, clue.short_amount_usd)?.label ?? '数据待核对';
  if (clue.kind === 'persistent') return '持续建仓';
  return clue.direction === 'long' ? '同向加多' : '同向加空';
}

export function clueTitle(clue: Clue): string {
  if (isDivergence(clue))
    return divergenceGrade(clue.long_amount_usd, clue.short_amount_usd)?.title ?? '两侧增仓金额待核对';
  return typeof clue.title === 'string' ? clue.title : '';
}

// The colour class of a clue.
export function clueSide(clue: Clue): string {
  if (isDivergence(clue))
    return divergenceGrade(clue.long_amount_usd, clue.short_amount_usd)?.dominant ?? 'mixed';
  return clue.direction === 'long' ? 'long' : 'short';
}

const countText = (value: unknown) =>
  typeof value === 'number' && Number.isFinite(value) ? String(value) : '0';

export function clueSummary(clue: Clue): string {
  if (isDivergence(clue)) {
    const long = `${countText(clue.long_address_count)}个地址增多 ${formatUsdCn(clue.long_amount_usd)}`;
    const short = `${countText(clue.short_address_count)}个地址增空 ${formatUsdCn(clue.short_amount_usd)}`;
    return `${long}， ${short}`;
  }
  const head = clue.kind === 'persistent' ? '近24h增加动作累计' : '增加动作合计';
  const followed =
    typeof clue.followed_count === 'number' && clue.followed_count > 0 ? clue.followed_count : 0;
  const tail = followed > 0 ? ` · ${followed} 个已关注地址` : '';
  return `${head} ${formatUsdCn(clue.amount_usd)}${tail}`;
}
