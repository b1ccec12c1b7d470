// The screen's side of a dashboard delivery: after the dashboard hands the client a prepared
// discovery and announces it, the screen shows it when nothing was shown, and holds it back behind
// the update button when the user is reading another one.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { INITIAL_SMART_DASHBOARD_STATE, smartDashboardState } from '../core/smartDashboardState';
import { DEFAULT_DISCOVER_PATH, listenSmartDashboard, type Discovery } from './kit';
import { START, fakeSmartMoney } from './kit/smartMoneyClient.testutil';
import { discoveryOffer, isNewerDiscovery } from './useDiscovery';

let smart: ReturnType<typeof fakeSmartMoney>;
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(START);
  localStorage.clear();
  smart = fakeSmartMoney();
});
afterEach(() => {
  smart.client.dispose();
  vi.useRealTimers();
});

// Shaped as the client's follow overlay leaves a clue, so that equal clues compare equal.
const clue = (id: string) => ({ id, latest_at: START, members: [], followed_count: 0 });
const discovery = (as_of: number, ...clues: string[]): Discovery => ({
  as_of,
  clues: clues.map(clue),
  named_actions: [],
});

describe('qv:dashboard after acceptPrepared', () => {
  it.each<[string, Discovery | undefined, unknown, 'show' | 'hold' | 'none']>([
    ['nothing shown yet', undefined, { channels: ['smart'] }, 'show'],
    ['an older empty discovery shown', discovery(1), { channels: ['ranks'] }, 'show'],
    ['the user reads other clues', discovery(1, 'a'), { channels: ['smart'] }, 'hold'],
    ['the same clues shown', discovery(1, 'a', 'b'), {}, 'show'],
    ['a delivery for other channels', undefined, { channels: ['news'] }, 'none'],
    ['a newer discovery already shown', discovery(START + 1, 'z'), { channels: ['smart'] }, 'none'],
  ])('%s', (_name, shown, detail, expected) => {
    const decisions: string[] = [];
    const stop = listenSmartDashboard(smart.client, smartDashboardState, (views) => {
      if (!isNewerDiscovery(shown, views.discovery)) return;
      decisions.push(discoveryOffer(shown, views.discovery) === 'hold' ? 'hold' : 'show');
    });
    expect(smartDashboardState()).toEqual(INITIAL_SMART_DASHBOARD_STATE);
    expect(smart.client.acceptPrepared(DEFAULT_DISCOVER_PATH, discovery(START, 'a', 'b'))).toBe(true);
    window.dispatchEvent(new CustomEvent('qv:dashboard', { detail }));
    stop();
    expect(decisions).toEqual(expected === 'none' ? [] : [expected]);
  });
});
