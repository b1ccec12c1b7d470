import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeHost, installFakeHost, removeFakeHost } from './fakeHost.testutil';
import { SecureSessionStore } from './secureSessionStore';

describe('SecureSessionStore', () => {
  let host: FakeHost;
  let stored: string | null;
  beforeEach(() => {
    stored = null;
    host = new FakeHost()
      .handle('session_read', () => stored)
      .handle('session_write', (args) => {
        stored = args.token as string;
        return null;
      })
      .handle('session_clear', () => {
        stored = null;
        return null;
      });
    installFakeHost(host);
  });
  afterEach(removeFakeHost);

  it('keeps the token through the session commands', async () => {
    expect(await SecureSessionStore.getToken()).toEqual({ token: null });
    await SecureSessionStore.setToken({ token: 'tok-1' });
    expect(await SecureSessionStore.getToken()).toEqual({ token: 'tok-1' });
    await SecureSessionStore.clearToken();
    expect(await SecureSessionStore.getToken()).toEqual({ token: null });
    expect(host.calls.map((call) => call.name)).toEqual([
      'session_read',
      'session_write',
      'session_read',
      'session_clear',
      'session_read',
    ]);
    expect(host.callsOf('session_write')).toEqual([{ token: 'tok-1' }]);
  });

  it.each([
    ['getToken', () => SecureSessionStore.getToken(), 'session_read', '系统安全存储暂不可用'],
    ['setToken', () => SecureSessionStore.setToken({ token: 't' }), 'session_write', '登录凭证格式无效'],
    ['clearToken', () => SecureSessionStore.clearToken(), 'session_clear', '本机登录清理未完成，请重试'],
  ])("%s rejects with the host's text", async (_label, run, command, text) => {
    host.handle(command, () => {
      throw new Error(text);
    });
    await expect(run()).rejects.toBe(text);
  });
});
