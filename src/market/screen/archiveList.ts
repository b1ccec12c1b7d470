// The news scene's list: the archive's pages merged into one list, newest first.
import type { NewsItem } from '../../news/kit';

export function newestFirst(a: NewsItem, b: NewsItem): number {
  const at = Number.isFinite(a.published_ms) ? a.published_ms : -Infinity;
  const bt = Number.isFinite(b.published_ms) ? b.published_ms : -Infinity;
  if (at !== bt) return bt - at;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

// An older page is appended, a first page replaces the list; either way each id once (the later
// copy wins) and newest first, ties by id.
export function mergeArchive(
  current: readonly NewsItem[],
  page: readonly NewsItem[],
  older: boolean,
): NewsItem[] {
  const byId = new Map<string, NewsItem>();
  for (const item of older ? [...current, ...page] : page) if (item.id) byId.set(item.id, item);
  return [...byId.values()].sort(newestFirst);
}

// The newest `count` items of a list.
export function newestItems(items: readonly NewsItem[], count: number): NewsItem[] {
  return [...items].sort(newestFirst).slice(0, count);
}
