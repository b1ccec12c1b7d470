import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { HTTPS_ONLY_MESSAGE, openExternal } from './externalLinks';
import { FakeHost, installFakeHost, removeFakeHost } from './fakeHost.testutil';

describe('openExternal', () => {
  let host: FakeHost;
  beforeEach(() => {
    host = new FakeHost().handle('open_external', () => null);
    installFakeHost(host);
  });
  afterEach(removeFakeHost);

  it.each([
    ['https://example.com/a?b=1#c', 'https://example.com/a?b=1#c'],
    ['HTTPS://Example.COM', 'https://example.com/'],
    ['https://example.com:443/x', 'https://example.com/x'],
    ['https://例子.测试/路径', 'https://xn--fsqu00a.xn--0zwm56d/%E8%B7%AF%E5%BE%84'],
  ])('opens %s as %s', async (url, normalised) => {
    await openExternal(url);
    expect(host.callsOf('open_external')).toEqual([{ url: normalised }]);
  });

  it.each([
    'http://example.com/',
    'ftp://example.com/',
    'javascript:alert(1)',
    'https://user@example.com/',
    'https://user:pw@example.com/',
    'https://:pw@example.com/',
  ])('refuses %s without asking the host', async (url) => {
    await expect(openExternal(url)).rejects.toThrow(HTTPS_ONLY_MESSAGE);
    expect(host.calls).toEqual([]);
  });

  it('fails with the URL error for a text that is not a URL', async () => {
    await expect(openExternal('not a url')).rejects.toBeInstanceOf(TypeError);
    expect(host.calls).toEqual([]);
  });

  it("fails with the host's text when the browser cannot be opened", async () => {
    host.handle('open_external', () => {
      throw new Error('无法打开系统浏览器');
    });
    await expect(openExternal('https://example.com/')).rejects.toBe('无法打开系统浏览器');
  });

  it('does nothing outside the host', async () => {
    removeFakeHost();
    await expect(openExternal('http://example.com/')).resolves.toBeUndefined();
    expect(host.calls).toEqual([]);
  });
});
