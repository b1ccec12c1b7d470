// Following and unfollowing the shown wallet, with the undo of an unfollow and the screen's own
// toasts (5 s). Another wallet clears the messages and the pending undo, and answers of follow
// writes started for the last wallet change nothing.
import { useEffect, useRef, useState } from 'preact/hooks';
import { smartMoney } from '../kit';
import { DEFAULT_MIN_AMOUNT } from './alertForm';
import { restoreFollow, type HeldFollow } from './followUndo';

export const TOAST_MS = 5_000;

export interface WalletToast {
  text: string;
  undo?: HeldFollow;
}

const messageOf = (error: unknown, fallback: string) =>
  error instanceof Error && error.message ? error.message : fallback;

export function useWalletFollow(address: string, platform: string, reload: () => Promise<void>) {
  const [toast, setToast] = useState<WalletToast | null>(null);
  const [busy, setBusy] = useState(false);
  const generation = useRef(0);
  const timer = useRef(0);

  const show = (next: WalletToast | null) => {
    window.clearTimeout(timer.current);
    setToast(next);
    if (next) timer.current = window.setTimeout(() => setToast(null), TOAST_MS);
  };

  useEffect(() => {
    generation.current += 1;
    setBusy(false);
    show(null);
  }, [address, platform]);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const run = async (work: () => Promise<WalletToast>, fallback: string) => {
    const mine = generation.current;
    setBusy(true);
    try {
      const done = await work();
      if (mine !== generation.current) return;
      show(done);
      void reload();
    } catch (error) {
      if (mine === generation.current) show({ text: messageOf(error, fallback) });
    } finally {
      if (mine === generation.current) setBusy(false);
    }
  };

  const toggle = (followed: boolean, subId: unknown, settings: HeldFollow['settings']) =>
    run(async () => {
      if (followed && (typeof subId === 'string' || typeof subId === 'number')) {
        await smartMoney.delSub(subId);
        return { text: '已取消关注', undo: { address, platform, settings } };
      }
      await smartMoney.addSub(address, DEFAULT_MIN_AMOUNT, platform);
      return { text: '已关注钱包' };
    }, '关注状态更新失败');

  const undo = (held: HeldFollow) => {
    show(null);
    return run(async () => {
      await restoreFollow(smartMoney, held);
      return { text: '已恢复关注' };
    }, '恢复失败');
  };

  return { toast, busy, toggle, undo, show };
}
