import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, installFakeHost, removeFakeHost } from '../desktop/fakeHost.testutil';
import { DEADLINE_MESSAGE } from '../net/deadline';
import type { BridgeFetchInit } from '../net/bridgeFetch';
import type { TickSocket, TickSocketOptions } from '../ticks/tickSocket';

const net = vi.hoisted(() => ({
  fetch: vi.fn<(path: string, init?: BridgeFetchInit) => Promise<Response>>(),
  createSocket: vi.fn<(options?: TickSocketOptions) => TickSocket>(),
}));
vi.mock('../net/bridgeFetch', () => ({ bridgeFetch: net.fetch }));
vi.mock('../ticks/tickSocket', async (original) => ({
  ...(await original<typeof import('../ticks/tickSocket')>()),
  createTickSocket: net.createSocket,
}));

import { runNativeSmoke } from './nativeSmoke';

const FETCH_DELAY_MS = 120;

// A service answer after FETCH_DELAY_MS, or never (then the deadline decides).
function answer(status: number, body: unknown, { json = true, never = false } = {}) {
  return (_path: string, init?: BridgeFetchInit) =>
    new Promise<Response>((resolve, reject) => {
      init?.signal?.addEventListener('abort', () => reject(init.signal?.reason));
      if (never) return;
      const text = json ? JSON.stringify(body) : String(body);
      setTimeout(() => resolve(new Response(text, { status })), FETCH_DELAY_MS);
    });
}

const candleRows = (count: number, close: (index: number) => unknown = (i) => 100 + i) =>
  Array.from({ length: count }, (_, i) => ({
    time: i * 60,
    open: 1,
    high: 2,
    low: 0.5,
    close: close(i),
    volume: 1,
  }));

type SocketScript = 'message' | 'error' | 'silent' | 'closed by service';

// A tick socket that opens on the next turn and then follows its script.
function scriptedSocket(script: SocketScript) {
  const socket = {
    readyState: 0 as TickSocket['readyState'],
    sent: [] as string[],
    closes: 0,
    onopen: null as (() => void) | null,
    onmessage: null as ((event: { data: string }) => void) | null,
    onerror: null as ((error: Error) => void) | null,
    onclose: null as (() => void) | null,
    send(text: string) {
      socket.sent.push(text);
      if (script === 'message') setTimeout(() => socket.onmessage?.({ data: '{"type":"pong"}' }), 10);
    },
    close() {
      if (socket.readyState === 3) return;
      socket.readyState = 3;
      socket.closes += 1;
      socket.onclose?.();
    },
  };
  setTimeout(() => {
    if (script === 'error') {
      socket.onerror?.(new Error('bridge refused'));
      socket.close();
      return;
    }
    socket.readyState = 1;
    socket.onopen?.();
    if (script === 'closed by service') socket.close();
  }, 5);
  return socket;
}

interface Setup {
  monitor?: { workArea: { width: number; height: number }; scaleFactor: number } | null;
  scale?: number;
  sizes?: Array<{ width: number; height: number }>; // physical, one per read; the last one repeats
  fullscreenSticks?: boolean; // the window never leaves the state it starts in
  fullscreenDelayAsks?: number;
  catalog?: ReturnType<typeof answer>;
  btc?: ReturnType<typeof answer>;
  eth?: ReturnType<typeof answer>;
  socket?: SocketScript;
  vault?: () => unknown;
  closeConfirm?: boolean;
  report?: () => unknown;
}

let host: FakeHost;
let sockets: Array<ReturnType<typeof scriptedSocket>>;
let sizeReads: number;
let fullscreenAsks: number;

function install(setup: Setup = {}): void {
  const sizes = setup.sizes ?? [{ width: 1280, height: 800 }];
  let fullscreen = false;
  let asksSinceChange = 0;
  sizeReads = 0;
  fullscreenAsks = 0;
  host = new FakeHost()
    .handle('window.current_monitor', () =>
      setup.monitor === undefined
        ? { workArea: { width: 1600, height: 1000 }, scaleFactor: 1 }
        : setup.monitor,
    )
    .handle('window.scale_factor', () => setup.scale ?? 1)
    .handle('window.inner_size', () => sizes[Math.min(sizeReads++, sizes.length - 1)])
    .handle('window.set_fullscreen', (args) => {
      if (!setup.fullscreenSticks) fullscreen = args.fullscreen as boolean;
      asksSinceChange = 0;
      return null;
    })
    .handle('window.is_fullscreen', () => {
      fullscreenAsks += 1;
      asksSinceChange += 1;
      // A window manager that takes a few asks to follow.
      return asksSinceChange > (setup.fullscreenDelayAsks ?? 0) ? fullscreen : !fullscreen;
    })
    .handle('native_smoke_vault', setup.vault ?? (() => true))
    .handle('native_smoke_close_confirm', () => setup.closeConfirm ?? false)
    .handle('native_smoke_report', setup.report ?? (() => null));
  installFakeHost(host);

  const routes: Array<[RegExp, ReturnType<typeof answer>]> = [
    [
      /^\/api\/symbols$/,
      setup.catalog ?? answer(200, { items: [{ symbol: 'BTCUSDT' }, { symbol: 'ETHUSDT' }] }),
    ],
    [/^\/api\/klines\?symbol=BTCUSDT&interval=15m&limit=500$/, setup.btc ?? answer(200, candleRows(500))],
    [/^\/api\/klines\?symbol=ETHUSDT&interval=1m&limit=500$/, setup.eth ?? answer(200, candleRows(480))],
  ];
  net.fetch.mockImplementation((path, init) => {
    const route = routes.find(([pattern]) => pattern.test(path));
    return route ? route[1](path, init) : Promise.reject(new Error(`unexpected path ${path}`));
  });
  sockets = [];
  net.createSocket.mockImplementation(() => {
    const socket = scriptedSocket(setup.socket ?? 'message');
    sockets.push(socket);
    return socket;
  });
}

// Runs fake time until the check settles. Module loading (the host bridge, on first use) is real
// work outside fake time: it is awaited whenever no fake timer is due.
async function settle(done: Promise<void>): Promise<void> {
  let settled = false;
  void done.finally(() => (settled = true));
  while (!settled) {
    await vi.runAllTimersAsync();
    if (!settled) await vi.dynamicImportSettled();
  }
  await done;
}

// Runs the whole check; answers the report the host received.
async function run(): Promise<{ success: boolean; detail: string }> {
  await settle(runNativeSmoke());
  const reports = host.callsOf('native_smoke_report');
  expect(reports).toHaveLength(1);
  return reports[0] as { success: boolean; detail: string };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance', 'Date'] });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeHost();
  delete window.__qvPendingMutations;
});

describe('native self-check', () => {
  it('reports every step of a passed run in one detail line', async () => {
    install({
      sizes: [
        { width: 1200, height: 700 },
        { width: 1280, height: 799 },
      ],
    });
    const report = await run();
    expect(report).toEqual({
      success: true,
      detail:
        'window=1280x799; native fullscreen enter/exit passed; catalog=2; ' +
        `candles=BTCUSDT/15m=${FETCH_DELAY_MS}ms/500rows,ETHUSDT/1m=${FETCH_DELAY_MS}ms/480rows; ` +
        'websocket received; secure vault roundtrip passed',
    });
    expect(host.callsOf('window.set_fullscreen')).toEqual([{ fullscreen: true }, { fullscreen: false }]);
    expect(sockets).toHaveLength(1);
    expect(sockets[0]?.sent).toEqual([JSON.stringify({ symbols: ['BTCUSDT'], klines: [] })]);
    expect(sockets[0]?.closes).toBe(1);
    expect(window.__qvPendingMutations).toBeUndefined();
  });

  it.each([
    {
      label: 'a high-density screen, sizes in logical pixels',
      setup: {
        monitor: { workArea: { width: 3200, height: 2000 }, scaleFactor: 2 },
        scale: 2,
        sizes: [{ width: 2560, height: 1600 }],
      },
      window: 'window=1280x800;',
    },
    {
      label: 'a small work area',
      setup: {
        monitor: { workArea: { width: 1024, height: 700 }, scaleFactor: 1 },
        sizes: [{ width: 976, height: 652 }],
      },
      window: 'window=976x652;',
    },
    {
      label: 'no monitor: nothing to compare with',
      setup: { monitor: null, sizes: [{ width: 1000, height: 640 }] },
      window: 'window=1000x640;',
    },
    {
      label: 'a window manager slow to follow',
      setup: { fullscreenDelayAsks: 30 },
      window: 'window=1280x800;',
    },
  ])('passes with $label', async ({ setup, window: expected }) => {
    install(setup);
    const report = await run();
    expect(report.success).toBe(true);
    expect(report.detail.startsWith(expected)).toBe(true);
  });

  it.each([
    {
      label: 'the window never takes the start-up size',
      setup: { sizes: [{ width: 1000, height: 700 }] },
      detail:
        'window sizing mismatch {"actual":{"width":1000,"height":700},"expected":{"width":1280,"height":800}}',
    },
    {
      label: 'a size 3 pixels off',
      setup: { sizes: [{ width: 1283, height: 800 }] },
      detail:
        'window sizing mismatch {"actual":{"width":1283,"height":800},"expected":{"width":1280,"height":800}}',
    },
    {
      label: 'full screen never entered',
      setup: { fullscreenSticks: true },
      detail: 'native fullscreen state did not settle: true',
    },
    {
      label: 'full screen too slow',
      setup: { fullscreenDelayAsks: 80 },
      detail: 'native fullscreen state did not settle: true',
    },
    {
      label: 'catalogue failure status',
      setup: { catalog: answer(503, { detail: 'busy' }) },
      detail: 'catalog HTTP 503',
    },
    { label: 'catalogue redirect', setup: { catalog: answer(302, '') }, detail: 'catalog HTTP 302' },
    { label: 'empty catalogue', setup: { catalog: answer(200, { items: [] }) }, detail: 'empty catalog' },
    {
      label: 'catalogue without items',
      setup: { catalog: answer(200, { data: [1] }) },
      detail: 'empty catalog',
    },
    {
      label: 'catalogue not JSON',
      setup: { catalog: answer(200, '<html>', { json: false }) },
      detail: 'empty catalog',
    },
    {
      label: 'catalogue never answers',
      setup: { catalog: answer(200, null, { never: true }) },
      detail: DEADLINE_MESSAGE,
    },
    { label: 'candles failure status', setup: { btc: answer(500, {}) }, detail: 'candles HTTP 500' },
    { label: 'second candle set failing', setup: { eth: answer(429, {}) }, detail: 'candles HTTP 429' },
    {
      label: '59 candles',
      setup: { btc: answer(200, candleRows(59)) },
      detail: 'invalid native candle body',
    },
    {
      label: 'a zero close',
      setup: {
        btc: answer(
          200,
          candleRows(100, (i) => (i === 50 ? 0 : 1)),
        ),
      },
      detail: 'invalid native candle body',
    },
    {
      label: 'a close as text',
      setup: {
        eth: answer(
          200,
          candleRows(100, (i) => (i === 7 ? '101.5' : 1)),
        ),
      },
      detail: 'invalid native candle body',
    },
    {
      label: 'a missing close',
      setup: {
        eth: answer(
          200,
          candleRows(100, (i) => (i === 99 ? undefined : 1)),
        ),
      },
      detail: 'invalid native candle body',
    },
    {
      label: 'candles as an object',
      setup: { btc: answer(200, { rows: candleRows(100) }) },
      detail: 'invalid native candle body',
    },
    {
      label: 'candles never answer',
      setup: { eth: answer(200, null, { never: true }) },
      detail: DEADLINE_MESSAGE,
    },
    { label: 'the socket fails', setup: { socket: 'error' as const }, detail: 'websocket connection failed' },
    {
      label: 'the service closes the socket first',
      setup: { socket: 'closed by service' as const },
      detail: 'websocket connection failed',
    },
    {
      label: 'the socket stays silent',
      setup: { socket: 'silent' as const },
      detail: 'websocket response timeout',
    },
    { label: 'the vault answers false', setup: { vault: () => false }, detail: 'vault roundtrip failed' },
    {
      label: 'the vault fails with its error text',
      setup: {
        vault: () => {
          throw new Error('安全存储写入失败');
        },
      },
      detail: '安全存储写入失败',
    },
  ])('reports a failure: $label', async ({ setup, detail }) => {
    install(setup);
    const report = await run();
    expect(report).toEqual({ success: false, detail });
  });

  it('waits the re-reads out before calling a size wrong', async () => {
    install({ sizes: [{ width: 900, height: 600 }] });
    await run();
    expect(sizeReads).toBe(21);
  });

  it('asks about full screen at most 80 times', async () => {
    install({ fullscreenSticks: true });
    await run();
    expect(fullscreenAsks).toBe(80);
  });

  it('closes a socket that was left open by a failing step', async () => {
    install({ socket: 'silent' });
    await run();
    expect(sockets[0]?.closes).toBe(1);
  });

  it('cuts a long failure text to 1,000 characters without splitting a character', async () => {
    install({
      vault: () => {
        throw new Error('x'.repeat(999) + '📈'.repeat(10));
      },
    });
    const { detail } = await run();
    expect(Array.from(detail)).toHaveLength(1000);
    expect(detail.endsWith('x📈')).toBe(true);
  });

  it.each([
    { closeConfirm: true, pending: 1 },
    { closeConfirm: false, pending: undefined },
  ])(
    'marks the page busy before the passing report only for the exit question ($closeConfirm)',
    async ({ closeConfirm, pending }) => {
      let pendingAtReport: number | undefined;
      install({
        closeConfirm,
        report: () => {
          pendingAtReport = window.__qvPendingMutations;
          return null;
        },
      });
      const report = await run();
      expect(report.success).toBe(true);
      expect(pendingAtReport).toBe(pending);
    },
  );

  it('a passing report the host refuses becomes a failing report with its text', async () => {
    let reports = 0;
    install({
      report: (args?: unknown) => {
        reports += 1;
        if ((args as { success: boolean }).success) throw new Error('检查窗口不存在');
        return null;
      },
    });
    await settle(runNativeSmoke());
    expect(reports).toBe(2);
    expect(host.callsOf('native_smoke_report')[1]).toEqual({ success: false, detail: '检查窗口不存在' });
  });

  it('settles even when the host cannot take the report (the watchdog ends the run)', async () => {
    install({
      catalog: answer(500, {}),
      report: () => {
        throw new Error('检查结果保存失败');
      },
    });
    await expect(settle(runNativeSmoke())).resolves.toBeUndefined();
    expect(console.warn).toHaveBeenCalledWith('[nativeSmoke] report failed', '检查结果保存失败');
  });
});
