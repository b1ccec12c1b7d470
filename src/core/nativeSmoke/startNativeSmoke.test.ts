import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, FakeHost, installFakeHost, removeFakeHost } from '../desktop/fakeHost.testutil';

const check = vi.hoisted(() => ({
  run: vi.fn<() => Promise<void>>(),
  sizing: vi.fn<() => Promise<void>>(),
}));
vi.mock('./nativeSmoke', () => ({ runNativeSmoke: check.run }));
vi.mock('../desktop/desktopIntegration', () => ({ windowSizingDone: check.sizing }));

import { startNativeSmokeIfEnabled } from './startNativeSmoke';

afterEach(() => {
  removeFakeHost();
  check.run.mockReset();
  check.sizing.mockReset();
});

function hostAnswering(enabled: () => unknown): FakeHost {
  const host = new FakeHost()
    .handle('native_smoke_enabled', enabled)
    .handle('native_smoke_report', () => null);
  installFakeHost(host);
  return host;
}

describe('starting the self-check', () => {
  it.each([
    { label: 'a normal run', enabled: () => false },
    { label: 'an answer that is not exactly true', enabled: () => 'true' },
    {
      label: 'a host without the command',
      enabled: () => {
        throw new Error('未知命令：native_smoke_enabled');
      },
    },
  ])('does not load the check for $label', async ({ enabled }) => {
    check.sizing.mockResolvedValue();
    const host = hostAnswering(enabled);
    await startNativeSmokeIfEnabled();
    expect(check.run).not.toHaveBeenCalled();
    expect(host.callsOf('native_smoke_report')).toEqual([]);
  });

  it('runs the check only after the start-up window sizing is done', async () => {
    const sizing = deferred<undefined>();
    check.sizing.mockReturnValue(sizing.promise);
    check.run.mockResolvedValue();
    hostAnswering(() => true);
    const started = startNativeSmokeIfEnabled();
    await vi.waitFor(() => expect(check.sizing).toHaveBeenCalled());
    expect(check.run).not.toHaveBeenCalled();
    sizing.resolve(undefined);
    await started;
    expect(check.run).toHaveBeenCalledTimes(1);
  });

  it('reports a check that could not run instead of leaving it to the watchdog', async () => {
    check.sizing.mockResolvedValue();
    check.run.mockRejectedValue(new Error('Failed to fetch dynamically imported module'));
    const host = hostAnswering(() => true);
    await startNativeSmokeIfEnabled();
    expect(host.callsOf('native_smoke_report')).toEqual([
      { success: false, detail: 'Failed to fetch dynamically imported module' },
    ]);
  });
});
