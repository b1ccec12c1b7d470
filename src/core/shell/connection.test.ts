import { describe, expect, it, vi } from 'vitest';
import { ServiceError } from '../api/serviceError';
import { attemptConnection, UNREACHABLE_TEXT, type ConnectionDeps } from './connection';

function deps(fields: Partial<ConnectionDeps> & { records?: number } = {}) {
  const clearPrivateViews = vi.fn(async () => true);
  const services = {
    clearOwner: vi.fn(),
    clearPrivateViews,
    readOwner: vi.fn(async () => '42'),
    localReportSummary: vi.fn(async () => ({ available: true, records: fields.records ?? 2 })),
    ...fields.services,
  };
  const value: ConnectionDeps = {
    restoreSession: async () => {},
    currentToken: () => 'token-1',
    loadProfile: async () => ({ id: 42, email: 'demo@riduda.local' }),
    secureStoreAvailable: () => true,
    ...fields,
    services,
  };
  return { value, services, clearPrivateViews };
}

const failing = (error: unknown) => async () => {
  throw error;
};

describe('attemptConnection', () => {
  it('signs in with the loaded profile', async () => {
    const { value, services } = deps();
    expect(await attemptConnection(value, () => true)).toEqual({
      state: 'signed-in',
      profile: { id: 42, email: 'demo@riduda.local' },
    });
    expect(services.clearOwner).toHaveBeenCalled();
  });

  it.each([
    ['no stored token', { currentToken: () => null }],
    ['no profile', { loadProfile: async () => null }],
  ])('%s: signed out without an error', async (_name, fields) => {
    const { value } = deps(fields);
    expect(await attemptConnection(value, () => true)).toEqual({
      state: 'signed-out',
      error: '',
      offlineOwner: '',
    });
  });

  it.each([
    ['401', 401, '', true],
    ['403', 403, UNREACHABLE_TEXT, true],
    ['404', 404, UNREACHABLE_TEXT, true],
    ['500', 500, UNREACHABLE_TEXT, false],
  ])('a %s answer', async (_name, status, error, cleared) => {
    const { value, clearPrivateViews } = deps({ loadProfile: failing(new ServiceError('x', { status })) });
    const outcome = await attemptConnection(value, () => true);
    expect(outcome).toMatchObject({ state: 'signed-out', error });
    expect(clearPrivateViews.mock.calls.length > 0).toBe(cleared);
  });

  it.each([
    ['stored reports', {}, '42'],
    ['no stored reports', { records: 0 }, ''],
    ['no secure store', { secureStoreAvailable: () => false }, ''],
    ['no owner record', { services: { readOwner: vi.fn(async () => null) } }, ''],
  ])('unreachable service with %s', async (_name, fields, owner) => {
    const { value } = deps({ ...fields, loadProfile: failing(new TypeError('network down')) });
    expect(await attemptConnection(value, () => true)).toEqual({
      state: 'signed-out',
      error: UNREACHABLE_TEXT,
      offlineOwner: owner,
    });
  });

  it('a token gone during the attempt means signed out without an error', async () => {
    let token: string | null = 'token-1';
    const { value } = deps({
      currentToken: () => token,
      loadProfile: async () => {
        token = null;
        throw new TypeError('network down');
      },
    });
    expect(await attemptConnection(value, () => true)).toEqual({
      state: 'signed-out',
      error: '',
      offlineOwner: '',
    });
  });

  it('a superseded attempt answers nothing', async () => {
    let current = true;
    const { value } = deps({
      loadProfile: async () => {
        current = false;
        return { id: 42 };
      },
    });
    expect(await attemptConnection(value, () => current)).toBeNull();
  });
});
