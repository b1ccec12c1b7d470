// The session token's durable home: the operating system's keychain, through the host.
import { isDesktopHost } from './host';
import { callNative } from './native';

export interface SessionTokenStore {
  getToken(): Promise<{ token: string | null }>;
  setToken(input: { token: string }): Promise<void>;
  clearToken(): Promise<void>;
}

// Failures reject with the host's text (a string), for the session manager to react to.
export const SecureSessionStore: SessionTokenStore = {
  async getToken() {
    if (!isDesktopHost()) return { token: null };
    const token = await callNative<unknown>('session_read');
    return { token: typeof token === 'string' ? token : null };
  },
  async setToken({ token }) {
    if (!isDesktopHost()) return;
    await callNative<null>('session_write', { token });
  },
  async clearToken() {
    if (!isDesktopHost()) return;
    await callNative<null>('session_clear');
  },
};
