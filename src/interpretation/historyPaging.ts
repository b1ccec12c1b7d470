// The history list: up to 50 items in at most three pages, each page checked against the ones
// before it, so that a service that pages inconsistently shows an error instead of a wrong list.
import { ServiceError } from '../core/api/serviceError';
import type { HistoryItem } from './interpretationTypes';
import { HISTORY_FORMAT_MESSAGE, HISTORY_PAGING_MESSAGE, silentCancellation } from './interpretationErrors';
import { isPositiveSafeInteger } from './resultValidation';

export const HISTORY_LIMIT = 50;
export const HISTORY_PAGE_SIZE = 20;
export const HISTORY_MAX_PAGES = 3;

export type FetchHistoryPage = (limit: number, beforeId?: number) => Promise<unknown>;

// "/panjie/history?limit=<limit>", with "&before_id=<beforeId>" when paging.
export function historyPath(limit: number, beforeId?: number): string {
  const query = beforeId === undefined ? '' : `&before_id=${beforeId}`;
  return `/panjie/history?limit=${limit}${query}`;
}

const formatError = () => new ServiceError(HISTORY_FORMAT_MESSAGE);
const pagingError = () => new ServiceError(HISTORY_PAGING_MESSAGE);

function memberOf(page: unknown, name: string): unknown {
  return page !== null && typeof page === 'object' ? (page as Record<string, unknown>)[name] : undefined;
}

function itemsOf(page: unknown): HistoryItem[] {
  const items = memberOf(page, 'items');
  if (!Array.isArray(items)) throw formatError();
  for (const item of items) if (!isPositiveSafeInteger(memberOf(item, 'id'))) throw formatError();
  return items as HistoryItem[];
}

function strictlyDecreasing(items: readonly HistoryItem[]): boolean {
  return items.every((item, index) => index === 0 || item.id < (items[index - 1] as HistoryItem).id);
}

// A page must fit what was asked and what came before.
function checkPage(
  items: HistoryItem[],
  hasMore: unknown,
  limit: number,
  beforeId: number | undefined,
  seen: Set<number>,
): void {
  if (
    typeof hasMore !== 'boolean' ||
    items.length > limit ||
    !strictlyDecreasing(items) ||
    items.some((item) => (beforeId !== undefined && item.id >= beforeId) || seen.has(item.id))
  )
    throw pagingError();
}

// The next before id: the last collected id, said by the service and below the one in use.
function nextBeforeId(
  page: unknown,
  collected: readonly HistoryItem[],
  beforeId: number | undefined,
): number {
  const next = memberOf(page, 'next_before_id');
  const last = collected[collected.length - 1];
  if (!isPositiveSafeInteger(next) || next !== last?.id || (beforeId !== undefined && next >= beforeId))
    throw pagingError();
  return next;
}

// Reports the collected list after every page (complete or not) and answers it once complete or after
// the third page. valid() is asked after every page: false (owner or screen changed) cancels silently.
export async function fetchHistory(
  fetchPage: FetchHistoryPage,
  valid: () => boolean,
  onPage: (items: HistoryItem[], complete: boolean) => void,
): Promise<HistoryItem[]> {
  const read = async (limit: number, beforeId?: number) => {
    const page = await fetchPage(limit, beforeId);
    if (!valid()) throw silentCancellation();
    return { page, items: itemsOf(page) };
  };

  const collected: HistoryItem[] = [];
  const seen = new Set<number>();
  let beforeId: number | undefined;
  for (let index = 0; index < HISTORY_MAX_PAGES; index += 1) {
    const limit = Math.min(HISTORY_PAGE_SIZE, HISTORY_LIMIT - collected.length);
    const { page, items } = await read(limit, beforeId);
    const hasMore = memberOf(page, 'has_more');
    if (index === 0 && typeof hasMore !== 'boolean') return readUnpaged(read, onPage);
    checkPage(items, hasMore, limit, beforeId, seen);
    for (const item of items) seen.add(item.id);
    collected.push(...items);
    const complete = hasMore === false || collected.length >= HISTORY_LIMIT;
    onPage([...collected], complete);
    if (complete) return collected;
    beforeId = nextBeforeId(page, collected, beforeId);
  }
  return collected;
}

// A service without paging: one list of at most 50, newest first.
async function readUnpaged(
  read: (limit: number) => Promise<{ items: HistoryItem[] }>,
  onPage: (items: HistoryItem[], complete: boolean) => void,
): Promise<HistoryItem[]> {
  const { items } = await read(HISTORY_LIMIT);
  if (items.length > HISTORY_LIMIT || !strictlyDecreasing(items)) throw formatError();
  onPage([...items], true);
  return items;
}
