// The page's one session: the session manager wired to the keychain, storage and the service client.
import { SecureSessionStore } from '../desktop/secureSessionStore';
import { isDesktopHost } from '../desktop/host';
import { rememberOwner } from '../cache/offlineOwner';
import { dispatchAppEvent } from '../appEvents';
import { clearAdminSession, installServiceSession, request } from '../api/serviceClient';
import { SessionManager, type Profile } from './sessionManager';

export const NOTICE_DURATION_MS = 7_000;

export const session = new SessionManager({
  store: SecureSessionStore,
  storage: () => window.localStorage,
  fetchProfile: () => request<Profile>('/auth/me', { auth: true, priority: 'high', timeout: 8_000 }),
  notify: (message) => dispatchAppEvent('qv:toast', { message, duration: NOTICE_DURATION_MS }),
  clearAdminSession,
  sendUnauth: () => dispatchAppEvent('qv:unauth'),
  // The offline owner record is only worth keeping where the token itself survives a restart.
  rememberOwner: (id, token) => {
    if (isDesktopHost()) void rememberOwner(id, token);
  },
});

installServiceSession({
  restored: () => session.restoreSession(),
  currentToken: () => session.currentToken() ?? '',
  signOutLocally: () => session.signOutLocally(),
});

if (typeof window !== 'undefined') window.addEventListener('qv:unauth', () => session.clearProfile());

export const restoreSession = () => session.restoreSession();
export const currentToken = () => session.currentToken();
export const sessionGeneration = () => session.sessionGeneration();
export const ownerEmail = () => session.ownerEmail();
export const setOwnerEmail = (email: string | null) => session.setOwnerEmail(email);
export const setSessionToken = (token: string | null) => session.setSessionToken(token);
export const signOutLocally = () => session.signOutLocally();
export const loadProfile = (force = false) => session.loadProfile(force);
export const mergeProfile = (fields: Partial<Profile>) => session.mergeProfile(fields);

// Signs out on the service when signed in; signs out locally whatever happens, then passes on the
// request's failure.
export async function logout(): Promise<void> {
  try {
    if (session.currentToken() !== null) await request('/auth/logout', { method: 'POST', auth: true });
  } finally {
    session.signOutLocally();
  }
}
