// The shell's navigation in jsdom with the session faked: routes, the return stack through the
// window history, and the reset on a local sign-out.
import { act, cleanup, render, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { JSX } from 'preact';
import { installShellServices, currentNavigation, type ShellNavigation } from './shellServices';

const fakeSession = vi.hoisted(() => ({ token: 'token-1' as string | null }));
// What the interpretation view was handed when it mounted.
const aiRestored = vi.hoisted(() => [] as unknown[]);

vi.mock('../session/session', () => ({
  restoreSession: async () => {},
  currentToken: () => fakeSession.token,
  loadProfile: async () => (fakeSession.token ? { id: 7, display_name: '测试' } : null),
  logout: async () => {
    fakeSession.token = null;
    window.dispatchEvent(new CustomEvent('qv:unauth'));
  },
  ownerEmail: () => (fakeSession.token ? 'demo@riduda.local' : null),
  session: { currentProfile: () => null },
}));
vi.mock('../session/LoginVeru', () => ({ LoginVeru: () => <div class="login-card" /> }));

const { AppShell } = await import('./AppShell');

const frame = (name: string) => () => <div class={`frame-${name}`} />;
installShellServices({
  screens: {
    Home: frame('home') as () => JSX.Element,
    AccountPage: frame('mine') as () => JSX.Element,
    market: async () => ({ default: frame('market') }),
    smart: async () => ({ default: frame('smart') }),
    ai: async () => ({
      default: (props: { restored?: unknown }) => {
        aiRestored.push(props.restored);
        return <div class="frame-ai" />;
      },
    }),
    wallet: async () => ({ default: frame('wallet') }),
  },
  hasContract: async (symbol) => symbol !== 'NOPEUSDT',
});

function shown(): string | null {
  const section = [...document.querySelectorAll<HTMLElement>('.workspace-screen')].find((s) => !s.hidden);
  return section?.dataset.screen ?? null;
}

// Waits until the shown screen and the address are the expected ones.
async function showing(screen: string | null, hash: string): Promise<void> {
  await waitFor(() => expect([shown(), window.location.hash]).toEqual([screen, hash]));
}

async function signedIn(): Promise<ShellNavigation> {
  render(<AppShell />);
  await waitFor(() => expect(document.querySelector('.desktop-chrome')).not.toBeNull());
  const navigation = currentNavigation();
  if (!navigation) throw new Error('no navigation');
  return navigation;
}

describe('AppShell navigation', () => {
  beforeEach(() => {
    window.scrollTo = () => {};
    fakeSession.token = 'token-1';
    window.history.replaceState(null, '', '#/home');
  });
  afterEach(() => cleanup());

  it('follows hash changes and ignores hashes that name no view', async () => {
    await signedIn();
    const cases: Array<[string, string, string]> = [
      ['#/market/news', 'market', '#/market/news'],
      ['#/coin/ETHUSDT', 'ai', '#/coin/ETHUSDT'],
      ['#/news', 'ai', '#/news'],
      ['#/coin/btcusdt', 'ai', '#/coin/btcusdt'],
      ['#/coin/', 'ai', '#/coin/ETHUSDT'],
      ['#/smart', 'smart', '#/smart'],
    ];
    for (const [hash, screen, written] of cases) {
      window.location.hash = hash;
      await showing(screen, written);
    }
  });

  it('goes back from a coin opened on smart money to smart money', async () => {
    const navigation = await signedIn();
    await act(() => navigation.navigate('smart'));
    await showing('smart', '#/smart');
    await act(() => navigation.openCoin('pepe'));
    await showing('ai', '#/coin/1000PEPEUSDT');
    expect(document.querySelector('.chrome-tab[aria-current="page"]')?.getAttribute('title')).toBe('聪明钱');
    await act(() => navigation.back());
    await showing('smart', '#/smart');
  });

  it('leaves the view alone when the asset has no contract', async () => {
    const navigation = await signedIn();
    const toasts: unknown[] = [];
    window.addEventListener('qv:toast', (event) => toasts.push((event as CustomEvent).detail));
    await showing('home', '#/home');
    await act(() => navigation.openCoin('nope'));
    await waitFor(() => expect(toasts).toEqual(['该平台资产暂未匹配可用的币安合约，可查看原始来源']));
    await showing('home', '#/home');
  });

  it('Back from a coin reached by its address, with no return point, goes home', async () => {
    const navigation = await signedIn();
    await act(() => navigation.navigate('market'));
    window.location.hash = '#/coin/SOLUSDT';
    await showing('ai', '#/coin/SOLUSDT');
    await act(() => navigation.back());
    await showing('home', '#/home');
  });

  it('a local sign-out resets to home and shows the sign-in screen', async () => {
    const navigation = await signedIn();
    await act(() => navigation.navigate('smart'));
    await showing('smart', '#/smart');
    await act(() => navigation.signOut());
    await waitFor(() => expect(document.querySelector('.login-card')).not.toBeNull());
    expect(document.querySelector('.desktop-chrome')).toBeNull();
    expect(window.location.hash).toBe('#/home');
  });
});

describe('AppShell after a reload', () => {
  const context = { tab: 'coin', scrollY: 0, timeframe: '4h', indSubs: ['VOL', 'MACD'] };
  beforeEach(() => {
    window.scrollTo = () => {};
    fakeSession.token = 'token-1';
    aiRestored.length = 0;
    window.history.replaceState(null, '', '#/coin/ETHUSDT');
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it.each<[string, string, string, unknown]>([
    ['hands the record to the coin view', 'reload', 'demo@riduda.local', { symbol: 'ETHUSDT', context }],
    ['ignores a record met on a plain navigation', 'navigate', 'demo@riduda.local', undefined],
    ['ignores a record of another owner', 'reload', 'other@riduda.local', undefined],
  ])('%s', async (_name, type, owner, expected) => {
    vi.spyOn(performance, 'getEntriesByType').mockReturnValue([{ type } as unknown as PerformanceEntry]);
    sessionStorage.setItem(
      'qv-view-reload-v1',
      JSON.stringify({ symbol: 'ETHUSDT', owner, at: Date.now() - 1_000, context }),
    );
    await signedIn();
    await showing('ai', '#/coin/ETHUSDT');
    await waitFor(() => expect(aiRestored.length).toBeGreaterThan(0));
    expect(aiRestored.at(-1)).toEqual(expected);
    expect(sessionStorage.getItem('qv-view-reload-v1')).toBeNull();
  });
});
