import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CLEAR_NOTICE,
  KEEP_NOTICE,
  NATIVE_MARKER,
  RESTORE_NOTICE,
  SessionManager,
  type Profile,
  type SessionDependencies,
} from './sessionManager';

// A keychain stand-in that records the order of operations and can be told to fail.
class FakeStore {
  token: string | null = null;
  log: string[] = [];
  failNext: Array<'get' | 'set' | 'clear'> = [];
  private fail(op: 'get' | 'set' | 'clear') {
    const index = this.failNext.indexOf(op);
    if (index < 0) return false;
    this.failNext.splice(index, 1);
    return true;
  }
  async getToken() {
    this.log.push('get');
    if (this.fail('get')) throw '无法恢复登录，请重新登录';
    return { token: this.token };
  }
  async setToken({ token }: { token: string }) {
    await Promise.resolve();
    this.log.push(`set:${token}`);
    if (this.fail('set')) throw '系统安全存储暂不可用';
    this.token = token;
  }
  async clearToken() {
    this.log.push('clear');
    if (this.fail('clear')) throw '本机登录清理未完成，请重试';
    this.token = null;
  }
}

let store: FakeStore;
let notices: string[];
let unauth: number;
let profileAnswers: Array<() => Promise<Profile>>;
let owners: Array<[string, string]>;

function manager(overrides: Partial<SessionDependencies> = {}) {
  return new SessionManager({
    store,
    storage: () => window.localStorage,
    fetchProfile: () => (profileAnswers.shift() ?? (() => Promise.resolve({ id: 7 })))(),
    notify: (message) => notices.push(message),
    clearAdminSession: () => {},
    sendUnauth: () => (unauth += 1),
    rememberOwner: (id, token) => owners.push([id, token]),
    ...overrides,
  });
}

beforeEach(() => {
  localStorage.clear();
  store = new FakeStore();
  notices = [];
  unauth = 0;
  profileAnswers = [];
  owners = [];
});

describe('restore', () => {
  it('answers the marker until the keychain token is loaded', async () => {
    localStorage.setItem('qv_token', NATIVE_MARKER);
    store.token = 'kept.token.1';
    const session = manager();
    const restoring = session.restoreSession();
    expect(session.currentToken()).toBe(NATIVE_MARKER);
    await restoring;
    expect(session.currentToken()).toBe('kept.token.1');
    expect(session.restoreSession()).toBe(restoring);
  });

  it('migrates a raw token from storage into the keychain', async () => {
    localStorage.setItem('qv_token', 'legacy.raw.token');
    const session = manager();
    const restoring = session.restoreSession();
    expect(session.currentToken()).toBe('legacy.raw.token');
    await restoring;
    expect(store.token).toBe('legacy.raw.token');
    expect(localStorage.getItem('qv_token')).toBe(NATIVE_MARKER);
    expect(localStorage.getItem('qv_vault_pending')).toBeNull();
  });

  it('clears the keychain and signs out when a write was left unconfirmed', async () => {
    localStorage.setItem('qv_token', NATIVE_MARKER);
    localStorage.setItem('qv_vault_pending', '1');
    store.token = 'stale.token.x';
    const session = manager();
    expect(session.currentToken()).toBeNull();
    await session.restoreSession();
    expect(store.log).toEqual(['clear']);
    expect(session.currentToken()).toBeNull();
    expect(localStorage.getItem('qv_token')).toBeNull();
    expect(localStorage.getItem('qv_vault_pending')).toBeNull();
  });

  it('signs out with the restore notice when the keychain cannot be read', async () => {
    localStorage.setItem('qv_token', NATIVE_MARKER);
    store.failNext = ['get'];
    const session = manager();
    await session.restoreSession();
    expect(session.currentToken()).toBeNull();
    expect(localStorage.getItem('qv_vault_pending')).toBe('1');
    expect(notices).toEqual([RESTORE_NOTICE]);
  });

  it('signs out with the restore notice when storage is unusable', async () => {
    const session = manager({
      storage: () => {
        throw new Error('SecurityError');
      },
    });
    await session.restoreSession();
    expect(session.currentToken()).toBeNull();
    expect(notices).toEqual([RESTORE_NOTICE]);
  });
});

describe('storing the token', () => {
  it('runs keychain work in call order and ends empty after a quick sign-in and sign-out', async () => {
    const session = manager();
    const signIn = session.setSessionToken('new.token.1');
    const signOut = session.setSessionToken(null);
    expect(await signIn).toEqual({ persisted: true });
    expect(await signOut).toEqual({ persisted: true });
    expect(store.log).toEqual(['set:new.token.1', 'clear']);
    expect(store.token).toBeNull();
    expect(localStorage.getItem('qv_token')).toBeNull();
    expect(localStorage.getItem('qv_vault_pending')).toBeNull();
    expect(notices).toEqual([]);
  });

  it('keeps the window signed in with the keep notice when the keychain refuses', async () => {
    store.failNext = ['set'];
    const session = manager();
    const generation = session.sessionGeneration();
    expect(await session.setSessionToken('new.token.1')).toEqual({ persisted: false });
    expect(session.sessionGeneration()).toBe(generation + 1);
    expect(session.currentToken()).toBe('new.token.1');
    expect(localStorage.getItem('qv_vault_pending')).toBe('1');
    expect(notices).toEqual([KEEP_NOTICE]);
  });

  it('gives no notice for a superseded write and the clear notice for a failed clear', async () => {
    store.failNext = ['set', 'clear'];
    const session = manager();
    const signIn = session.setSessionToken('new.token.1');
    const signOut = session.setSessionToken(null);
    expect(await signIn).toEqual({ persisted: false });
    expect(await signOut).toEqual({ persisted: false });
    expect(notices).toEqual([CLEAR_NOTICE]);
    expect(localStorage.getItem('qv_vault_pending')).toBe('1');
  });

  it('signs out locally: token, e-mail, profile and the event', async () => {
    const session = manager();
    await session.setSessionToken('new.token.1');
    session.setOwnerEmail('a@b.cn');
    session.signOutLocally();
    expect(session.currentToken()).toBeNull();
    expect(session.ownerEmail()).toBeNull();
    expect(unauth).toBe(1);
  });

  it('keeps the owner e-mail in memory when storage is unusable', () => {
    let usable = true;
    const session = manager({
      storage: () => {
        if (!usable) throw new Error('blocked');
        return window.localStorage;
      },
    });
    session.setOwnerEmail('a@b.cn');
    usable = false;
    expect(session.ownerEmail()).toBe('a@b.cn');
  });
});

describe('profile', () => {
  it('shares one request within 5 s and a running one even when forced', async () => {
    let now = 1_000;
    const fetchProfile = vi.fn(() => Promise.resolve<Profile>({ id: 42, email: 'a@b.cn' }));
    const session = manager({ fetchProfile, now: () => now });
    await session.setSessionToken('tok.en.1');
    const [first, second] = await Promise.all([session.loadProfile(), session.loadProfile(true)]);
    expect(first).toEqual({ id: 42, email: 'a@b.cn' });
    expect(second).toBe(first);
    expect(fetchProfile).toHaveBeenCalledTimes(1);
    now += 4_999;
    await session.loadProfile();
    expect(fetchProfile).toHaveBeenCalledTimes(1);
    await session.loadProfile(true);
    expect(fetchProfile).toHaveBeenCalledTimes(2);
    now += 5_000;
    await session.loadProfile();
    expect(fetchProfile).toHaveBeenCalledTimes(3);
    expect(owners[0]).toEqual(['42', 'tok.en.1']);
  });

  it('drops an answer for a token that is no longer current', async () => {
    let release: (p: Profile) => void = () => {};
    const fetchProfile = vi.fn(() => new Promise<Profile>((resolve) => (release = resolve)));
    const session = manager({ fetchProfile });
    await session.setSessionToken('tok.en.1');
    const loading = session.loadProfile();
    await vi.waitFor(() => expect(fetchProfile).toHaveBeenCalled());
    await session.setSessionToken('tok.en.2');
    release({ id: 1 });
    expect(await loading).toBeNull();
    expect(owners).toEqual([]);
  });

  it('answers null and clears the profile without a token', async () => {
    const session = manager();
    expect(await session.loadProfile()).toBeNull();
    expect(session.currentProfile()).toBeNull();
  });
});
