// Undoing an unfollow: follow again with the settings the follow had, since following alone
// would bring back the defaults and lose them.
import type { WalletFollow } from '../kit';
import { ALERT_KINDS, DEFAULT_MIN_AMOUNT } from './alertForm';

export interface HeldFollow {
  address: string;
  platform: string;
  settings: { min_amount_usd?: unknown; in_app_enabled?: unknown; notify_kinds?: unknown };
}

export interface FollowWrites {
  addSub(address: string, minAmount: number, platform?: string): Promise<WalletFollow>;
  patchSub(
    id: string | number,
    fields: { min_amount_usd?: number; in_app_enabled?: boolean; notify_kinds?: string[] },
  ): Promise<unknown>;
}

function keptKinds(value: unknown): string[] {
  if (!Array.isArray(value)) return [...ALERT_KINDS];
  const kinds = ALERT_KINDS.filter((kind) => value.includes(kind));
  return kinds.length > 0 ? kinds : [...ALERT_KINDS];
}

export async function restoreFollow(client: FollowWrites, held: HeldFollow): Promise<void> {
  const amount = held.settings.min_amount_usd;
  const minAmount =
    typeof amount === 'number' && Number.isFinite(amount) && amount >= 0 ? amount : DEFAULT_MIN_AMOUNT;
  const added = await client.addSub(held.address, minAmount, held.platform);
  const id = added?.id;
  if (typeof id !== 'string' && typeof id !== 'number') throw new Error('恢复失败');
  await client.patchSub(id, {
    in_app_enabled: held.settings.in_app_enabled !== false,
    notify_kinds: keptKinds(held.settings.notify_kinds),
  });
}
