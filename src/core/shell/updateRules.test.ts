import { describe, expect, it } from 'vitest';
import { isDownloadUrl, isNewerVersion, offeredRelease } from './updateRules';

const ORIGIN = 'https://127.0.0.1:8443';

describe('isNewerVersion', () => {
  const cases: Array<[unknown, boolean]> = [
    ['1.4.11', false],
    ['1.4.12', true],
    ['1.4.2', false],
    ['1.10.0', true],
    ['2.0.0', true],
    ['1.3.99', false],
    ['1.4.12-beta', false],
    ['1.5', false],
    ['v1.5.0', false],
    [1.5, false],
    [null, false],
  ];
  it.each(cases)('%s', (version, expected) => {
    expect(isNewerVersion(version)).toBe(expected);
  });
});

describe('isDownloadUrl', () => {
  const cases: Array<[string, 'macos' | 'windows', boolean]> = [
    [`${ORIGIN}/downloads/desktop/RI-Duda-1.4.12.dmg`, 'macos', true],
    [`${ORIGIN}/downloads/desktop/RI-Duda-1.4.12-setup.exe`, 'windows', true],
    [`${ORIGIN}/downloads/desktop/RI-Duda-1.4.12.exe`, 'macos', false],
    [`${ORIGIN}/downloads/desktop/RI-Duda-1.4.12.dmg?x=1`, 'macos', false],
    [`${ORIGIN}/downloads/desktop/RI-Duda-1.4.12.dmg?`, 'macos', false],
    [`${ORIGIN}/downloads/desktop/RI-Duda-1.4.12.dmg#top`, 'macos', false],
    ['https://user:pw@127.0.0.1:8443/downloads/desktop/a.dmg', 'macos', false],
    ['http://127.0.0.1:8443/downloads/desktop/a.dmg', 'macos', false],
    ['https://example.com/downloads/desktop/a.dmg', 'macos', false],
    [`${ORIGIN}/downloads/a.dmg`, 'macos', false],
    ['not a url', 'macos', false],
  ];
  it.each(cases)('%s (%s)', (url, platform, expected) => {
    expect(isDownloadUrl(url, ORIGIN, platform)).toBe(expected);
  });
});

describe('offeredRelease', () => {
  const answer = (version: string, query = '') => ({
    version,
    downloads: {
      macos: { url: `${ORIGIN}/downloads/desktop/RI-Duda-${version}.dmg${query}` },
      windows: { url: `${ORIGIN}/downloads/desktop/RI-Duda-${version}-setup.exe${query}` },
    },
  });
  const linux = { serviceOrigin: ORIGIN, userAgent: 'Mozilla/5.0 (X11; Linux x86_64)', dismissed: null };
  const mac = { ...linux, userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)' };

  it.each([
    ['the built-in version', answer('1.4.11'), linux, null],
    [
      'a newer version',
      answer('1.4.12'),
      linux,
      { version: '1.4.12', url: answer('1.4.12').downloads.windows.url },
    ],
    [
      'a newer version on a Mac',
      answer('1.4.12'),
      mac,
      { version: '1.4.12', url: answer('1.4.12').downloads.macos.url },
    ],
    ['a download address with a query', answer('1.4.12', '?a=1'), linux, null],
    ['a dismissed version', answer('1.4.12'), { ...linux, dismissed: '1.4.12' }, null],
    [
      'a version newer than the dismissed one',
      answer('1.4.13'),
      { ...linux, dismissed: '1.4.12' },
      expect.objectContaining({ version: '1.4.13' }),
    ],
    ['no downloads', { version: '1.4.12' }, linux, null],
    ['not an object', 'RI Duda 1.4.12', linux, null],
  ])('%s', (_name, body, context, expected) => {
    expect(offeredRelease(body, context)).toEqual(expected);
  });
});
