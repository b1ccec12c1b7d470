// What the user last looked at per wallet (platform:address): the window, the tab, the story and
// whether the timeline shows all recent actions. Kept for the page's life, 24 wallets at most,
// the least recently saved first out.
import type { WindowDays } from './windowCheck';

export type WalletTab = 'positions' | 'actions' | 'performance';

export interface WalletView {
  days: WindowDays;
  tab: WalletTab;
  story: number;
  all: boolean;
}

export const VIEW_MEMORY_LIMIT = 24;
export const DEFAULT_VIEW: WalletView = { days: 30, tab: 'positions', story: 0, all: false };
const TABS: readonly unknown[] = ['positions', 'actions', 'performance'];

export const viewKey = (platform: string, address: string) => `${platform}:${address}`;

export class ViewMemory {
  private readonly views = new Map<string, WalletView>();

  constructor(private readonly limit = VIEW_MEMORY_LIMIT) {}

  save(key: string, view: WalletView): void {
    this.views.delete(key);
    this.views.set(key, { ...view });
    while (this.views.size > this.limit) {
      const oldest = this.views.keys().next().value;
      if (oldest === undefined) break;
      this.views.delete(oldest);
    }
  }

  restore(key: string): WalletView {
    const stored = this.views.get(key);
    if (!stored) return { ...DEFAULT_VIEW };
    return {
      days: stored.days === 90 ? 90 : 30,
      tab: TABS.includes(stored.tab) ? stored.tab : 'positions',
      story: Number.isInteger(stored.story) && stored.story >= 0 ? stored.story : 0,
      all: stored.all === true,
    };
  }
}

export const walletViews = new ViewMemory();
