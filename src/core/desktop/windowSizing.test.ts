import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  fitWindowSize,
  installDesktopIntegration,
  onFullscreenLeft,
  windowSizingDone,
} from './desktopIntegration';
import type { DesktopHost } from './host';

type Handler = (args: Record<string, unknown>) => unknown;

// A stand-in for the host's bridge object: commands answered by handlers, events fired by hand.
function fakeHost(handlers: Record<string, Handler>) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const host: DesktopHost = {
    async invoke(name, args = {}) {
      calls.push([name, args]);
      const handler = handlers[name];
      if (!handler) throw new Error(`未知命令：${name}`);
      return handler(args);
    },
    listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)?.add(callback);
      return () => listeners.get(event)?.delete(callback);
    },
  };
  window.__qvHost = host;
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((cb) => cb(payload));
  return { calls, emit };
}

afterEach(() => {
  delete window.__qvHost;
  vi.restoreAllMocks();
});

describe('fitWindowSize', () => {
  it.each([
    [1600, 1000, 1280, 800],
    [1328, 848, 1280, 800],
    [1327.5, 847.5, 1279, 799],
    [1100, 700, 1052, 652],
    [800, 500, 960, 600],
    [Number.NaN, 900, 1280, 800],
    [0, -1, 1280, 800],
    [Number.POSITIVE_INFINITY, 700, 1280, 652],
  ])('work area %s × %s → %s × %s', (w, h, width, height) => {
    expect(fitWindowSize(w, h)).toEqual({ width, height });
  });
});

describe('window sizing at start', () => {
  it('sizes to the logical work area of the current monitor, then centres', async () => {
    const { calls } = fakeHost({
      'window.current_monitor': () => ({ workArea: { width: 2400, height: 1400 }, scaleFactor: 2 }),
      'window.set_size': () => null,
      'window.center': () => null,
    });
    installDesktopIntegration();
    await windowSizingDone();
    expect(calls).toEqual([
      ['window.current_monitor', {}],
      ['window.set_size', { width: 1152, height: 652 }],
      ['window.center', {}],
    ]);
  });

  it('leaves the window alone without a monitor and only warns on failure', async () => {
    const none = fakeHost({ 'window.current_monitor': () => null });
    installDesktopIntegration();
    await windowSizingDone();
    expect(none.calls.map(([name]) => name)).toEqual(['window.current_monitor']);

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    fakeHost({
      'window.current_monitor': () => ({ workArea: { width: 1600, height: 1000 }, scaleFactor: 1 }),
      'window.set_size': () => {
        throw new Error('窗口尺寸无效');
      },
    });
    installDesktopIntegration();
    await windowSizingDone();
    expect(warn).toHaveBeenCalledWith('Window sizing unavailable', '窗口尺寸无效');
  });
});

describe('onFullscreenLeft', () => {
  it('calls back on a resize that is no longer full screen', async () => {
    let fullscreen = true;
    const { emit } = fakeHost({ 'window.is_fullscreen': () => fullscreen });
    const left = vi.fn();
    const stop = onFullscreenLeft(left);
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    emit('resized', { width: 1600, height: 1000 });
    await settle();
    expect(left).not.toHaveBeenCalled();
    fullscreen = false;
    emit('resized', { width: 1280, height: 800 });
    await vi.waitFor(() => expect(left).toHaveBeenCalledTimes(1));
    stop();
    emit('resized', { width: 1000, height: 700 });
    await settle();
    expect(left).toHaveBeenCalledTimes(1);
  });
});
