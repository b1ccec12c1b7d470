import { describe, expect, it, vi } from 'vitest';
import { DAY, NOW, freshStorageEachTest } from './freshPage.testutil';
import { OFFLINE_OWNER_KEY, clearOwner, readOwner, rememberOwner } from './offlineOwner';

freshStorageEachTest();
const TOKEN = 'eyJhbGciOi.eyJzdWIiOiI0MiJ9.sig-nature_1';
// SHA-256 of "a.b.c", computed outside the program.
const SHORT_TOKEN_HASH = '845e30448809e2bc8958eb025bfc795235d13b077a53d0c3abbd2385170dc9b8';

describe('offline owner record', () => {
  it('keeps only the token’s SHA-256, never the token', async () => {
    expect(await rememberOwner('42', TOKEN)).toBe(true);
    const text = localStorage.getItem(OFFLINE_OWNER_KEY) ?? '';
    expect(text).not.toContain(TOKEN);
    expect(JSON.parse(text)).toEqual({
      schema: 1,
      owner: '42',
      credential_hash: expect.stringMatching(/^[0-9a-f]{64}$/),
      confirmed_at: NOW,
    });
    await rememberOwner('7', 'a.b.c');
    expect(JSON.parse(localStorage.getItem(OFFLINE_OWNER_KEY) ?? '').credential_hash).toBe(SHORT_TOKEN_HASH);
  });

  it.each([
    ['29 days later', 29 * DAY, '42'],
    ['just under 30 days later', 30 * DAY - 1, '42'],
    ['30 days later', 30 * DAY, undefined],
  ])('is read %s: %s', async (_name, later, owner) => {
    await rememberOwner('42', TOKEN);
    vi.setSystemTime(NOW + later);
    expect(await readOwner(TOKEN)).toBe(owner);
  });

  it('does not match another token', async () => {
    await rememberOwner('42', TOKEN);
    expect(await readOwner(`${TOKEN}x`)).toBeUndefined();
  });

  it.each<[string, unknown, unknown]>([
    ['an owner with a leading zero', '042', TOKEN],
    ['a numeric text that is no account id', '4.2', TOKEN],
    ['a token of two groups', '42', 'abc.def'],
    ['a token of four groups', '42', 'a.b.c.d'],
    ['a token with a space', '42', 'a.b c.d'],
    ['the session marker', '42', 'native-session-v1'],
    ['no token', '42', undefined],
  ])('refuses %s and removes the stored record', async (_name, owner, token) => {
    await rememberOwner('42', TOKEN);
    expect(await rememberOwner(owner, token)).toBe(false);
    expect(localStorage.getItem(OFFLINE_OWNER_KEY)).toBeNull();
  });

  it('a clear during the digest wins over the remember that started before it', async () => {
    const remembering = rememberOwner('42', TOKEN);
    clearOwner();
    expect(await remembering).toBe(false);
    expect(localStorage.getItem(OFFLINE_OWNER_KEY)).toBeNull();
  });

  it('a read during which the record was cleared answers nothing', async () => {
    await rememberOwner('42', TOKEN);
    const reading = readOwner(TOKEN);
    clearOwner();
    expect(await reading).toBeUndefined();
  });

  it('answers false when no digest is available', async () => {
    vi.spyOn(crypto.subtle, 'digest').mockRejectedValue(new Error('not supported'));
    expect(await rememberOwner('42', TOKEN)).toBe(false);
    expect(localStorage.getItem(OFFLINE_OWNER_KEY)).toBeNull();
  });
});
