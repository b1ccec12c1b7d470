// The search drop's way to the user's favourites: straight to the service, one call per change.
// The favourites store with its optimistic update and roll-back replaces these two functions.
import { request } from '../../core/api/serviceClient';
import { isContractSymbol } from './symbolRules';

export async function loadFavouriteSymbols(): Promise<string[]> {
  const answer = await request('/favorites', { auth: true });
  const list = Array.isArray(answer) ? answer : [];
  const symbols = list.map((entry: unknown) =>
    entry !== null && typeof entry === 'object' ? (entry as { symbol?: unknown }).symbol : undefined,
  );
  return [...new Set(symbols.filter(isContractSymbol))];
}

export async function setFavourite(symbol: string, favourite: boolean): Promise<void> {
  if (favourite) await request('/favorites', { method: 'POST', body: { symbol }, auth: true });
  else await request(`/favorites/${encodeURIComponent(symbol)}`, { method: 'DELETE', auth: true });
}
