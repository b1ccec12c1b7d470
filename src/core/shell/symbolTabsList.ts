// The open coin tabs of the analysis workspace, kept per owner in local storage.

export const TABS_KEY_PREFIX = 'qv-chart-tabs-v1:';
const TAB_SYMBOL = /^[A-Z0-9][A-Z0-9._-]{0,31}USDT$/;
const MAX_TABS = 100;

export function tabsKey(owner: string | null): string {
  return TABS_KEY_PREFIX + (owner || 'guest');
}

// Keeps valid symbols without repeats (the last 100), appends the current one, never empty.
export function normaliseTabs(value: unknown, current: string): string[] {
  const list = Array.isArray(value) ? value : [];
  const seen = new Set<string>();
  for (const item of list) {
    if (typeof item === 'string' && item.length <= 36 && TAB_SYMBOL.test(item)) seen.add(item);
  }
  let tabs = [...seen].slice(-MAX_TABS);
  if (TAB_SYMBOL.test(current) && !tabs.includes(current)) tabs = [...tabs, current].slice(-MAX_TABS);
  return tabs.length ? tabs : ['BTCUSDT'];
}

export function readTabs(owner: string | null, current: string): string[] {
  try {
    const raw = window.localStorage.getItem(tabsKey(owner));
    return normaliseTabs(raw === null ? [] : JSON.parse(raw), current);
  } catch {
    return normaliseTabs([], current);
  }
}

export function writeTabs(owner: string | null, tabs: string[]): void {
  try {
    window.localStorage.setItem(tabsKey(owner), JSON.stringify(tabs));
  } catch {
    /* the tabs then last for this page only */
  }
}

// The tab to select after closing one: the tab now at the same position, or the last.
export function afterClose(
  tabs: string[],
  closed: string,
  selected: string,
): { tabs: string[]; selected: string } {
  if (tabs.length <= 1) return { tabs, selected };
  const index = tabs.indexOf(closed);
  if (index < 0) return { tabs, selected };
  const rest = tabs.filter((tab) => tab !== closed);
  if (closed !== selected) return { tabs: rest, selected };
  return { tabs: rest, selected: rest[Math.min(index, rest.length - 1)] ?? rest[0] ?? 'BTCUSDT' };
}
