import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('./offlineOwner', () => ({ clearOwner: vi.fn() }));
vi.mock('./viewRecords', () => ({ clearPrivateViews: vi.fn(() => Promise.resolve(true)) }));

const { installCacheListeners } = await import('./listeners');
const { clearOwner } = await import('./offlineOwner');
const { clearPrivateViews } = await import('./viewRecords');

let uninstall: () => void;

beforeEach(() => {
  vi.mocked(clearOwner).mockClear();
  vi.mocked(clearPrivateViews).mockClear();
  uninstall = installCacheListeners();
});
afterEach(() => uninstall());

const storageEvent = (init: StorageEventInit) =>
  new StorageEvent('storage', { storageArea: localStorage, ...init });

describe('cache listeners', () => {
  it.each<[string, boolean, () => Event]>([
    ['a local sign-out', true, () => new CustomEvent('qv:unauth')],
    [
      'another window removing the session marker',
      true,
      () => storageEvent({ key: 'qv_token', newValue: null }),
    ],
    [
      'another window emptying the session marker',
      true,
      () => storageEvent({ key: 'qv_token', newValue: '' }),
    ],
    ['another window clearing local storage', true, () => storageEvent({ key: null })],
    [
      'another window signing in',
      false,
      () => storageEvent({ key: 'qv_token', newValue: 'native-session-v1' }),
    ],
    ['another key removed', false, () => storageEvent({ key: 'qv_email', newValue: null })],
    [
      'the session storage of another window',
      false,
      () => storageEvent({ key: 'qv_token', storageArea: sessionStorage }),
    ],
  ])('%s forgets the account: %s', (_name, forgets, event) => {
    window.dispatchEvent(event());
    expect(vi.mocked(clearOwner).mock.calls.length).toBe(forgets ? 1 : 0);
    expect(vi.mocked(clearPrivateViews).mock.calls.length).toBe(forgets ? 1 : 0);
  });

  it('installs once however often it is called', () => {
    installCacheListeners();
    window.dispatchEvent(new CustomEvent('qv:unauth'));
    expect(clearOwner).toHaveBeenCalledTimes(1);
  });
});
