// The boot script of the start document (public/desktop-boot.js), run in jsdom.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import source from '../../public/desktop-boot.js?raw';

function boot({ stored, systemDark }: { stored: string | null; systemDark: boolean }) {
  if (stored === null) localStorage.removeItem('qv-interface-theme');
  else localStorage.setItem('qv-interface-theme', stored);
  window.matchMedia = vi.fn().mockReturnValue({ matches: systemDark }) as unknown as typeof window.matchMedia;
  new Function(source)();
}

beforeEach(() => {
  vi.useFakeTimers();
  document.documentElement.removeAttribute('data-theme');
  document.body.innerHTML = '<div id="boot-shell" role="status"></div><div id="app"></div>';
});
afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

describe('boot script', () => {
  it.each([
    [null, true, 'dark'],
    [null, false, 'light'],
    ['system', true, 'dark'],
    ['dark', false, 'dark'],
    ['light', true, 'light'],
    ['sepia', true, 'light'],
  ])('theme %s with a dark system %s gives %s', (stored, systemDark, theme) => {
    boot({ stored, systemDark });
    expect(document.documentElement.dataset.theme).toBe(theme);
  });

  it('sets no theme when storage cannot be read', () => {
    const getItem = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('SecurityError');
    });
    boot({ stored: null, systemDark: true });
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
    getItem.mockRestore();
  });

  it('offers the reload after 12 s while the placeholder is not done', () => {
    boot({ stored: null, systemDark: false });
    vi.advanceTimersByTime(11_999);
    expect(document.querySelector('#boot-shell button')).toBeNull();
    vi.advanceTimersByTime(1);
    expect(document.querySelector('#boot-shell button')?.textContent).toBe('点击重新打开');
  });

  it('offers nothing once the shell marked the placeholder done or removed it', () => {
    boot({ stored: null, systemDark: false });
    document.getElementById('boot-shell')?.setAttribute('data-done', '1');
    vi.advanceTimersByTime(12_000);
    expect(document.querySelector('#boot-shell button')).toBeNull();

    document.body.innerHTML = '<div id="boot-shell"></div>';
    boot({ stored: null, systemDark: false });
    document.getElementById('boot-shell')?.remove();
    expect(() => vi.advanceTimersByTime(12_000)).not.toThrow();
  });
});
