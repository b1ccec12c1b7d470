// Who is signed in: the session token, its keeping in the keychain across restarts, the owner
// e-mail and the signed-in user's profile.

export interface SecureTokenStore {
  getToken(): Promise<{ token: string | null }>;
  setToken(record: { token: string }): Promise<void>;
  clearToken(): Promise<void>;
}

export interface Profile {
  id?: number;
  email?: string;
  display_name?: string;
  public_uid?: string;
  avatar_id?: string | number;
  can_access_admin?: boolean;
  [key: string]: unknown;
}

export interface SessionDependencies {
  store: SecureTokenStore;
  storage: () => Storage; // may throw when storage is unavailable
  fetchProfile: () => Promise<Profile>;
  notify: (message: string) => void;
  clearAdminSession: () => void;
  sendUnauth: () => void;
  rememberOwner?: (id: string, token: string) => void;
  now?: () => number;
}

export const TOKEN_KEY = 'qv_token';
export const VAULT_PENDING_KEY = 'qv_vault_pending';
export const EMAIL_KEY = 'qv_email';
export const NATIVE_MARKER = 'native-session-v1';
export const COOKIE_MARKER = 'cookie-session-v1';
export const RESTORE_NOTICE = '无法恢复设备登录状态，请重新登录。';
export const KEEP_NOTICE = '已登录，但设备安全存储未能保存登录状态；关闭应用后可能需要重新登录。';
export const CLEAR_NOTICE = '已退出。设备安全存储清理失败，请清除应用数据后重新登录。';
const PROFILE_FRESH_MS = 5_000;

const isMarker = (value: string | null): boolean => value === NATIVE_MARKER || value === COOKIE_MARKER;

export class SessionManager {
  private token = '';
  private generation = 0;
  private chain: Promise<unknown> = Promise.resolve();
  private restoring: Promise<void> | null = null;
  private email: string | null = null;
  private profile: Profile | null = null;
  private profileToken: string | null = null;
  private profileLoadedAt = 0;
  private profileGeneration = 0;
  private inFlight: { token: string; promise: Promise<Profile | null> } | null = null;

  constructor(private readonly deps: SessionDependencies) {}

  private now(): number {
    return this.deps.now ? this.deps.now() : Date.now();
  }

  // Every keychain operation runs after the previous one, in call order.
  private onChain<T>(work: () => Promise<T>): Promise<T> {
    const next = this.chain.then(work, work);
    this.chain = next.catch(() => {});
    return next;
  }

  private tryStorage(action: (storage: Storage) => void): boolean {
    try {
      action(this.deps.storage());
      return true;
    } catch {
      return false;
    }
  }

  sessionGeneration(): number {
    return this.generation;
  }

  currentToken(): string | null {
    if (this.token) return this.token;
    try {
      const storage = this.deps.storage();
      if (storage.getItem(VAULT_PENDING_KEY) === null && storage.getItem(TOKEN_KEY) !== null)
        return NATIVE_MARKER;
    } catch {
      return null;
    }
    return null;
  }

  restoreSession(): Promise<void> {
    this.restoring ??= this.restore();
    return this.restoring;
  }

  private async restore(): Promise<void> {
    const g = this.generation;
    let stored: string | null;
    let pending: boolean;
    try {
      const storage = this.deps.storage();
      stored = storage.getItem(TOKEN_KEY);
      pending = storage.getItem(VAULT_PENDING_KEY) !== null;
    } catch {
      this.deps.notify(RESTORE_NOTICE);
      return;
    }
    const legacy = stored !== null && !isMarker(stored) ? stored : '';
    if (this.generation !== g) return;
    this.token = pending ? '' : legacy;

    await this.onChain(async () => {
      try {
        if (pending) {
          await this.deps.store.clearToken();
          if (this.generation === g) {
            this.token = '';
            this.tryStorage((s) => {
              s.removeItem(TOKEN_KEY);
              s.removeItem(VAULT_PENDING_KEY);
            });
          }
          return;
        }
        const { token: kept } = await this.deps.store.getToken();
        if (this.generation !== g) return;
        this.token = kept || legacy;
        this.tryStorage((s) => (this.token ? s.setItem(TOKEN_KEY, NATIVE_MARKER) : s.removeItem(TOKEN_KEY)));
        if (!kept && legacy) {
          this.tryStorage((s) => s.setItem(VAULT_PENDING_KEY, '1'));
          await this.deps.store.setToken({ token: legacy });
          if (this.generation === g) this.tryStorage((s) => s.removeItem(VAULT_PENDING_KEY));
        }
      } catch {
        if (this.generation !== g) return;
        this.token = '';
        this.tryStorage((s) => {
          s.setItem(VAULT_PENDING_KEY, '1');
          s.removeItem(TOKEN_KEY);
        });
        this.deps.notify(RESTORE_NOTICE);
      }
    });
  }

  setSessionToken(next: string | null): Promise<{ persisted: boolean }> {
    this.generation += 1;
    const g = this.generation;
    const token = next ?? '';
    this.token = token;
    const written = this.tryStorage((s) => {
      s.setItem(VAULT_PENDING_KEY, '1');
      if (token) s.setItem(TOKEN_KEY, NATIVE_MARKER);
      else s.removeItem(TOKEN_KEY);
    });
    return this.onChain(async () => {
      try {
        if (!written) {
          await this.deps.store.clearToken();
          throw new Error('session storage unavailable');
        }
        if (token) await this.deps.store.setToken({ token });
        else await this.deps.store.clearToken();
        if (this.generation === g) this.tryStorage((s) => s.removeItem(VAULT_PENDING_KEY));
        return { persisted: true };
      } catch {
        if (this.generation === g) this.deps.notify(token ? KEEP_NOTICE : CLEAR_NOTICE);
        return { persisted: false };
      }
    });
  }

  ownerEmail(): string | null {
    try {
      const stored = this.deps.storage().getItem(EMAIL_KEY);
      if (stored !== null) return stored;
    } catch {
      /* fall back to the memory copy */
    }
    return this.email;
  }

  setOwnerEmail(email: string | null): void {
    this.email = email;
    this.tryStorage((s) => (email === null ? s.removeItem(EMAIL_KEY) : s.setItem(EMAIL_KEY, email)));
  }

  signOutLocally(): void {
    this.deps.clearAdminSession();
    void this.setSessionToken(null);
    this.setOwnerEmail(null);
    this.clearProfile();
    try {
      this.deps.sendUnauth();
    } catch (error) {
      console.warn('[api] 异常', error);
    }
  }

  currentProfile(): Profile | null {
    return this.profile;
  }

  clearProfile(): void {
    this.profileGeneration += 1;
    this.profile = null;
    this.profileToken = null;
    this.profileLoadedAt = 0;
  }

  mergeProfile(fields: Partial<Profile>): void {
    this.profileGeneration += 1;
    this.profile = { ...(this.profile ?? {}), ...fields };
    const current = this.currentToken();
    if (this.profileToken === null || this.profileToken !== current) this.profileLoadedAt = 0;
    else this.profileLoadedAt = this.now();
  }

  async loadProfile(force = false): Promise<Profile | null> {
    await this.restoreSession();
    const token = this.currentToken();
    if (!token) {
      this.clearProfile();
      return null;
    }
    if (this.inFlight && this.inFlight.token === token) return this.inFlight.promise;
    if (
      !force &&
      this.profile &&
      this.profileToken === token &&
      this.now() - this.profileLoadedAt < PROFILE_FRESH_MS
    ) {
      return this.profile;
    }
    const generation = this.profileGeneration;
    const promise = this.deps.fetchProfile().then((answer) => {
      if (this.currentToken() !== token) return null;
      if (this.profileGeneration !== generation) return this.profile;
      this.profile = answer;
      this.profileToken = token;
      this.profileLoadedAt = this.now();
      const id = answer.id;
      if (typeof id === 'number' && Number.isSafeInteger(id) && id > 0 && this.currentToken() === token) {
        this.deps.rememberOwner?.(String(id), token);
      }
      return answer;
    });
    const entry = { token, promise };
    this.inFlight = entry;
    const clear = () => {
      if (this.inFlight === entry) this.inFlight = null;
    };
    promise.then(clear, clear);
    return promise;
  }
}
