// Loading one wallet's detail for one window: the cached answer first when it covers that window,
// then the service's; every 30 s and when the page shows again while the screen is active. A newer
// load, another wallet or window, or leaving the screen drops the answers of older loads.
import { useEffect, useRef, useState } from 'preact/hooks';
import { dispatchAppEvent } from '../../core/appEvents';
import { smartMoney } from '../kit';
import { ReadCursorSender } from './readCursor';
import { WINDOW_MISMATCH, detailMatchesWindow, type WindowDays } from './windowCheck';

export const REFRESH_MS = 30_000;

export type WalletDetail = Record<string, unknown>;

export interface DetailState {
  key: string; // platform:address of the wallet the state belongs to
  detail: WalletDetail | null;
  detailDays: WindowDays | null; // the window the shown detail covers
  loading: boolean;
  failed: boolean;
}

const EMPTY: DetailState = { key: '', detail: null, detailDays: null, loading: false, failed: false };
const isAbort = (error: unknown) => error instanceof Error && error.name === 'AbortError';

function cachedFor(address: string, platform: string, days: WindowDays): WalletDetail | null {
  const cached = smartMoney.cachedDetail(address, platform, days);
  return cached && detailMatchesWindow(cached, days) ? cached : null;
}

export function useWalletDetail(address: string, platform: string, days: WindowDays, active: boolean) {
  const walletKey = `${platform}:${address}`;
  const [state, setState] = useState<DetailState>(() => {
    const cached = cachedFor(address, platform, days);
    return { ...EMPTY, key: walletKey, ...(cached ? { detail: cached, detailDays: days } : {}) };
  });
  const generation = useRef(0);
  const controller = useRef<AbortController | null>(null);
  const target = useRef({ address, platform, days, active });
  target.current = { address, platform, days, active };
  const sender = useRef(
    new ReadCursorSender(
      (cursor) => smartMoney.seen(cursor),
      (message) => dispatchAppEvent('qv:toast', message),
    ),
  );

  const drop = () => {
    generation.current += 1;
    controller.current?.abort();
    controller.current = null;
  };

  const load = async (): Promise<void> => {
    const { address: wallet, platform: venue, days: window, active: shown } = target.current;
    if (!shown) return;
    drop();
    const mine = generation.current;
    const abort = new AbortController();
    controller.current = abort;
    setState((current) => ({ ...current, loading: true }));
    try {
      const answer = await smartMoney.walletDetail(wallet, venue, window, { signal: abort.signal });
      if (mine !== generation.current) return;
      if (!detailMatchesWindow(answer, window)) throw new Error(WINDOW_MISMATCH);
      setState({
        key: `${venue}:${wallet}`,
        detail: answer,
        detailDays: window,
        loading: false,
        failed: false,
      });
      void sender.current.offer(answer.read_cursor);
    } catch (error) {
      if (mine !== generation.current || isAbort(error)) return;
      if (error instanceof Error && error.message === WINDOW_MISMATCH) {
        console.warn('[wallet] 统计窗口不匹配', window);
      }
      setState((current) => ({ ...current, loading: false, failed: true }));
    }
  };

  // Another wallet: nothing of the last one stays on screen.
  const shownWallet = useRef(walletKey);
  useEffect(() => {
    if (shownWallet.current === walletKey) return;
    shownWallet.current = walletKey;
    drop();
    const cached = cachedFor(address, platform, days);
    setState({ ...EMPTY, key: walletKey, ...(cached ? { detail: cached, detailDays: days } : {}) });
  }, [walletKey]);

  // Another window: its cached detail when it covers the window, else the last one stays.
  const shownDays = useRef(days);
  useEffect(() => {
    if (shownDays.current === days) return;
    shownDays.current = days;
    drop();
    const cached = cachedFor(address, platform, days);
    if (cached) setState((current) => ({ ...current, detail: cached, detailDays: days }));
  }, [days]);

  useEffect(() => {
    if (!active) {
      drop();
      setState((current) => (current.loading ? { ...current, loading: false } : current));
      return;
    }
    void load();
    const timer = window.setInterval(() => void load(), REFRESH_MS);
    const onVisible = () => {
      if (document.visibilityState === 'visible') void load();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      window.clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [active, walletKey, days]);

  useEffect(() => drop, []);

  // Until the state has caught up with a new wallet, show nothing of the old one.
  const shown = state.key === walletKey ? state : { ...EMPTY, key: walletKey };
  return { ...shown, reload: load };
}
