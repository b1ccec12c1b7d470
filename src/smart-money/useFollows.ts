// The followed wallets: the list, following from the leaderboard (one change at a time) and
// unfollowing with an undo.
import { useRef, useState } from 'preact/hooks';
import { smartMoney, walletKey, type WalletFollow } from './kit';

export interface FollowsView {
  list: WalletFollow[];
  loadedAt: number;
  failed: boolean;
  loaded: boolean;
  busy: boolean;
}

export interface ToastRequest {
  text: string;
  undo?: { address: string; platform: string };
}

const isAbort = (error: unknown) => error instanceof Error && error.name === 'AbortError';
const messageOf = (error: unknown, fallback: string) =>
  error instanceof Error && error.message ? error.message : fallback;

export function followOf(
  list: readonly WalletFollow[],
  address: unknown,
  platform: unknown,
): WalletFollow | undefined {
  if (typeof address !== 'string') return undefined;
  const key = walletKey(address);
  return list.find(
    (follow) =>
      typeof follow.wallet?.address === 'string' &&
      walletKey(follow.wallet.address) === key &&
      (follow.wallet.platform ?? 'hyperliquid') === (platform ?? 'hyperliquid'),
  );
}

export function useFollows(toast: (request: ToastRequest) => void) {
  const [view, setView] = useState<FollowsView>(() => {
    const cached = smartMoney.cached<WalletFollow[]>('subs');
    return {
      list: Array.isArray(cached) ? cached : [],
      loadedAt: 0,
      failed: false,
      loaded: false,
      busy: false,
    };
  });
  const viewRef = useRef(view);
  viewRef.current = view;
  const generation = useRef(0);
  const busy = useRef(false);
  const update = (patch: Partial<FollowsView>) => setView((state) => ({ ...state, ...patch }));

  const load = async (): Promise<void> => {
    const gen = ++generation.current;
    try {
      const list = await smartMoney.subs();
      if (gen !== generation.current) return;
      update({ list: Array.isArray(list) ? list : [], loadedAt: Date.now(), failed: false, loaded: true });
    } catch (error) {
      if (gen !== generation.current || isAbort(error)) return;
      update({ failed: true, loaded: true, loadedAt: Date.now() });
    }
  };

  const run = async (work: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    update({ busy: true });
    try {
      await work();
    } finally {
      busy.current = false;
      update({ busy: false });
    }
  };

  const unfollow = (follow: WalletFollow) =>
    run(async () => {
      if (follow.id === undefined) return;
      try {
        await smartMoney.delSub(follow.id);
      } catch (error) {
        if (!isAbort(error)) toast({ text: messageOf(error, '取消失败') });
        return;
      }
      generation.current += 1;
      update({ list: viewRef.current.list.filter((item) => item.id !== follow.id) });
      const address = follow.wallet?.address;
      toast({
        text: '已取消关注',
        undo:
          typeof address === 'string'
            ? { address, platform: follow.wallet?.platform ?? 'hyperliquid' }
            : undefined,
      });
    });

  const follow = (address: string, platform: string) =>
    run(async () => {
      try {
        await smartMoney.addSub(address, 10_000, platform);
      } catch (error) {
        if (!isAbort(error)) toast({ text: messageOf(error, '关注失败') });
        return;
      }
      await load();
      toast({ text: '已关注钱包' });
    });

  return {
    view,
    load,
    unfollow,
    // Following a wallet that is already followed unfollows it.
    toggle(address: string, platform: string) {
      const existing = followOf(viewRef.current.list, address, platform);
      return existing ? unfollow(existing) : follow(address, platform);
    },
    follow,
  };
}
