// The smart-money views the public dashboard may have refreshed. After each delivery the
// dashboard announces the changed channels ("qv:dashboard"); the views then read what it prepared
// from the client's cache.
import { listen } from '../../core/appEvents';
import { isPlainRecord } from '../../core/cache/localStore';
import type { SmartDashboardState } from '../../core/smartDashboardState';
import type { Discovery, FeedPage, LeaderboardPage } from './records';
import type { SmartMoneyClient } from './smartMoneyClient';

export interface DashboardViews {
  discovery: Discovery | undefined;
  feed: FeedPage | undefined; // only while no filter is set
  rank: LeaderboardPage | undefined; // only on the verified rank list
}

// Whether a dashboard event may concern smart money: one that names channels must name "smart"
// or "ranks".
export function concernsSmartMoney(detail: unknown): boolean {
  const channels = isPlainRecord(detail) ? detail.channels : undefined;
  if (!Array.isArray(channels)) return true;
  return channels.includes('smart') || channels.includes('ranks');
}

export function dashboardViews(
  client: SmartMoneyClient,
  state: Readonly<SmartDashboardState>,
): DashboardViews {
  return {
    discovery: client.cachedDiscovery(state.window),
    feed: state.filtered ? undefined : client.cachedFeed({ sort: state.mode }),
    rank: state.rank === 'verified' ? client.cachedRank() : undefined,
  };
}

// Calls handler with the cached views after every dashboard delivery that concerns smart money.
export function listenSmartDashboard(
  client: SmartMoneyClient,
  state: () => Readonly<SmartDashboardState>,
  handler: (views: DashboardViews) => void,
): () => void {
  return listen<CustomEvent>(window, 'qv:dashboard', (event) => {
    if (concernsSmartMoney(event.detail)) handler(dashboardViews(client, state()));
  });
}
