// Keeps per-account local data in step with the session: a local sign-out, or another window of the
// same origin removing the session marker, forgets the offline owner and every private view.
import { TOKEN_KEY } from '../session/sessionManager';
import { clearOwner } from './offlineOwner';
import { clearPrivateViews } from './viewRecords';

function forgetAccount(): void {
  clearOwner();
  void clearPrivateViews();
}

function isSessionStorage(area: Storage | null): boolean {
  try {
    return area !== null && area === window.sessionStorage;
  } catch {
    return false;
  }
}

function onStorage(event: StorageEvent): void {
  if (isSessionStorage(event.storageArea)) return;
  // A null key means the other window cleared all of local storage, the session marker with it.
  if (event.key === null || (event.key === TOKEN_KEY && !event.newValue)) forgetAccount();
}

let installed: (() => void) | null = null;

// Installs the listeners once; answers the function that removes them.
export function installCacheListeners(): () => void {
  if (installed) return installed;
  window.addEventListener('qv:unauth', forgetAccount);
  window.addEventListener('storage', onStorage);
  const remove = () => {
    window.removeEventListener('qv:unauth', forgetAccount);
    window.removeEventListener('storage', onStorage);
    if (installed === remove) installed = null;
  };
  installed = remove;
  return remove;
}
