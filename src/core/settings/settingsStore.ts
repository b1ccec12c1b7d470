// The page's favourites and synced settings, on the real service client, session and storage.
import { request } from '../api/serviceClient';
import { dispatchAppEvent } from '../appEvents';
import { currentToken, ownerEmail } from '../session/session';
import { removeAccountKeys } from './accountLocalData';
import { FavouritesStore } from './favouritesStore';
import { UserSettingsSync } from './userSettings';

const storage = () => window.localStorage;

const favouritesStore = new FavouritesStore({
  request: (path, options) => request(path, options),
  token: currentToken,
  email: ownerEmail,
  storage,
  toast: (text) => dispatchAppEvent('qv:toast', text),
});

const settingsSync = new UserSettingsSync({
  request: (path, options) => request(path, options),
  token: currentToken,
  email: ownerEmail,
  storage,
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  randomUUID:
    typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
      ? () => crypto.randomUUID()
      : undefined,
  now: () => Date.now(),
});

export const favourites = favouritesStore.favourites;
export const favouritesReady = favouritesStore.ready;
export const favouritesSending = favouritesStore.sending;
export const isFavourite = (symbol: string) => favouritesStore.isFavourite(symbol);
export const initialiseFavourites = () => favouritesStore.initialise();
export const loadFavourites = () => favouritesStore.loadFavourites();
export const toggleFavourite = (symbol: string) => favouritesStore.toggleFavourite(symbol);

// The synced values the last pull wrote (the chart re-reads its indicator parameters from them).
export const pulledSettings = settingsSync.pulled;
export const pullSettings = (options?: { timeout?: number }) => settingsSync.pullSettings(options);
export const pushSettings = (immediate = false) => settingsSync.pushSettings(immediate);
export const pingActivity = () => settingsSync.pingActivity();

export function clearAccountLocalData(): void {
  settingsSync.cancelPush();
  try {
    removeAccountKeys(storage());
  } catch (error) {
    console.warn('[settings] 异常', error instanceof Error ? error.message : String(error));
  }
  favouritesStore.reset();
}
