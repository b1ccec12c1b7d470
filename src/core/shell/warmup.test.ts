import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Tab } from './routes';
import type { ShellServices } from './shellServices';

const owner = vi.hoisted(() => ({ email: 'demo@riduda.local' as string | null, token: 'token-1' }));
vi.mock('../session/session', () => ({
  ownerEmail: () => owner.email,
  currentToken: () => owner.token,
}));
const loaded = vi.hoisted(() => [] as string[]);
vi.mock('./lazyScreen', () => ({
  loadModule: async (key: string) => void loaded.push(key),
}));

const { createWarmup } = await import('./warmup');

const screen = async () => ({ default: () => null });

function setUp(services: Partial<ShellServices> = {}) {
  const state = { tab: 'home' as Tab, signedIn: true, symbol: 'BTCUSDT' };
  const idle: Array<() => unknown> = [];
  const full: ShellServices = {
    screens: {
      Home: () => null,
      AccountPage: () => null,
      market: screen,
      smart: screen,
      ai: screen,
      wallet: screen,
    },
    runWhenIdle: (task) => {
      idle.push(task);
      return () => idle.splice(idle.indexOf(task), 1);
    },
    ...services,
  };
  const warmup = createWarmup({
    services: full,
    alive: () => true,
    signedIn: () => state.signedIn,
    tab: () => state.tab,
    symbol: () => state.symbol,
    interval: () => '15m',
  });
  const runIdle = async () => {
    for (const task of idle.splice(0)) await task();
  };
  return { state, warmup, runIdle, idle };
}

beforeEach(() => {
  loaded.length = 0;
  owner.email = 'demo@riduda.local';
  owner.token = 'token-1';
});
afterEach(() => vi.restoreAllMocks());

describe('candle warm-up', () => {
  it.each<[string, number | null, number]>([
    ['with no snapshot in memory', null, 1],
    ['with a stale snapshot', 45_000, 1],
    ['not with a fresh snapshot', 44_999, 0],
  ])('loads %s', (_name, age, loads) => {
    const loadCandles = vi.fn(async () => {});
    const { warmup } = setUp({ loadCandles, candleSnapshotAge: () => age });
    warmup.warmCandles('ETHUSDT');
    expect(loadCandles).toHaveBeenCalledTimes(loads);
  });

  it('keeps a running load of the same symbol and interval, aborts it for another', () => {
    const signals: AbortSignal[] = [];
    const loadCandles = vi.fn(async (_symbol: string, _interval: string, signal: AbortSignal) => {
      signals.push(signal);
    });
    const { warmup } = setUp({ loadCandles });
    warmup.warmCandles('ETHUSDT');
    warmup.warmCandles('ETHUSDT');
    expect(loadCandles).toHaveBeenCalledTimes(1);
    warmup.warmCandles('SOLUSDT');
    expect(loadCandles.mock.calls.map((call) => call[0])).toEqual(['ETHUSDT', 'SOLUSDT']);
    expect(signals.map((signal) => signal.aborted)).toEqual([true, false]);
    warmup.stop();
    expect(signals.map((signal) => signal.aborted)).toEqual([true, true]);
  });

  it('starts nothing on the way to a tab while signed out', () => {
    const loadCandles = vi.fn(async () => {});
    const { warmup, state } = setUp({ loadCandles });
    state.signedIn = false;
    warmup.warm('ai');
    warmup.warm('market');
    expect([loadCandles.mock.calls.length, loaded]).toEqual([0, []]);
    state.signedIn = true;
    warmup.warm('ai');
    warmup.warm('market');
    expect([loadCandles.mock.calls.length, loaded]).toEqual([1, ['market']]);
  });
});

describe('idle prefetch', () => {
  it('loads the budget’s screens and candles while the user stays on home', async () => {
    const hasContract = vi.fn(async () => true);
    const prefetchIntervals = vi.fn(async () => {});
    const { warmup, runIdle } = setUp({
      hasContract,
      prefetchIntervals,
      networkBudget: () => ({ pages: ['market', 'mine', 'ai', 'unknown'], candles: true }),
    });
    warmup.startPrefetch();
    await runIdle();
    expect(loaded).toEqual(['market', 'ai']);
    expect(hasContract).toHaveBeenCalledWith('BTCUSDT');
    expect(prefetchIntervals).toHaveBeenCalledWith('BTCUSDT', ['15m'], expect.any(Function));
  });

  it.each<[string, (state: { tab: Tab; signedIn: boolean }) => void]>([
    ['the user left home', (state) => (state.tab = 'market')],
    ['the user signed out', (state) => (state.signedIn = false)],
    ['another owner signed in', () => (owner.token = 'token-2')],
  ])('does nothing once %s', async (_name, change) => {
    const { warmup, runIdle, state } = setUp();
    warmup.startPrefetch();
    change(state);
    await runIdle();
    expect(loaded).toEqual([]);
  });

  it('drops the waiting tasks when cancelled', () => {
    const { warmup, idle } = setUp();
    warmup.startPrefetch();
    expect(idle.length).toBe(3);
    warmup.cancelPrefetch();
    expect(idle.length).toBe(0);
  });

  it('schedules nothing on a budget with no pages and no candles, but still starts the dashboard', () => {
    const startDashboard = vi.fn();
    const { warmup, idle } = setUp({ startDashboard, networkBudget: () => ({ pages: [], candles: false }) });
    warmup.startPrefetch();
    expect([startDashboard.mock.calls.length, idle.length]).toEqual([1, 0]);
  });
});
