import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render } from '@testing-library/preact';
import type { WindowDays } from './windowCheck';

const client = vi.hoisted(() => ({
  cachedDetail: vi.fn(),
  walletDetail: vi.fn(),
  seen: vi.fn(() => Promise.resolve({})),
}));
vi.mock('../kit', () => ({ smartMoney: client }));

const { useWalletDetail } = await import('./useWalletDetail');

const START = '2024-05-01T00:00:00.000Z';
const detail = (days: number, tag: string) => ({
  in_db: true,
  tag,
  wallet: {
    performance: {
      days,
      window_start: START,
      window_end: new Date(Date.parse(START) + days * 86_400_000).toISOString(),
    },
  },
});

function deferred<T>() {
  let resolve: (value: T) => void = () => {};
  const promise = new Promise<T>((yes) => (resolve = yes));
  return { promise, resolve };
}

let shown: ReturnType<typeof useWalletDetail> | null = null;
function Probe(props: { address: string; days: WindowDays; active: boolean }) {
  shown = useWalletDetail(props.address, 'hyperliquid', props.days, props.active);
  return null;
}
const tagOf = () => (shown?.detail as { tag?: string } | null)?.tag ?? null;

beforeEach(() => {
  vi.clearAllMocks();
  shown = null;
});
afterEach(cleanup);

describe('useWalletDetail', () => {
  it('shows a cached detail only when it covers the window, then the loaded one', async () => {
    const load = deferred<unknown>();
    client.cachedDetail.mockReturnValue(detail(90, 'cached-90'));
    client.walletDetail.mockReturnValue(load.promise);
    render(<Probe address="0xa" days={30} active />);
    expect(tagOf()).toBeNull();
    await act(async () => load.resolve(detail(30, 'loaded')));
    expect(tagOf()).toBe('loaded');
    expect(shown?.failed).toBe(false);
  });

  it('drops an older answer once another wallet is asked for', async () => {
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    client.cachedDetail.mockReturnValue(undefined);
    client.walletDetail.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const view = render(<Probe address="0xa" days={30} active />);
    view.rerender(<Probe address="0xb" days={30} active />);
    await act(async () => second.resolve(detail(30, 'b')));
    await act(async () => first.resolve(detail(30, 'a')));
    expect(tagOf()).toBe('b');
  });

  it('treats an answer for another window as a failure and keeps what is shown', async () => {
    client.cachedDetail.mockReturnValue(detail(30, 'cached'));
    client.walletDetail.mockResolvedValue(detail(90, 'wrong window'));
    render(<Probe address="0xa" days={30} active />);
    await act(async () => {});
    expect(tagOf()).toBe('cached');
    expect(shown?.failed).toBe(true);
  });

  it('loads nothing while the screen is not shown, and sends a read cursor once', async () => {
    client.cachedDetail.mockReturnValue(undefined);
    client.walletDetail.mockResolvedValue({
      ...detail(30, 'x'),
      read_cursor: { wallet_id: 1, action_id: 2 },
    });
    const view = render(<Probe address="0xa" days={30} active={false} />);
    await act(async () => {});
    expect(client.walletDetail).not.toHaveBeenCalled();
    view.rerender(<Probe address="0xa" days={30} active />);
    await act(async () => {});
    await act(async () => void shown?.reload());
    expect(client.walletDetail).toHaveBeenCalledTimes(2);
    expect(client.seen).toHaveBeenCalledTimes(1);
  });
});
