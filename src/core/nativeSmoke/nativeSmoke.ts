// The build self-check, loaded only when the host runs in its self-check mode. It drives the real
// window, both network bridges and the keychain once, then hands a one-line verdict to the host,
// which writes the report and ends the process (closing the window the normal way on success).
import { fitWindowSize } from '../desktop/desktopIntegration';
import { callNative } from '../desktop/native';
import {
  currentMonitor,
  innerSize,
  isFullscreen,
  scaleFactor,
  setFullscreen,
  type Size,
} from '../desktop/hostWindow';
import { bridgeFetch } from '../net/bridgeFetch';
import { withDeadline } from '../net/deadline';
import { createTickSocket, SOCKET_CLOSED, type TickSocket } from '../ticks/tickSocket';
import { cutDetail, describeFailure } from './reportDetail';

const POLL_INTERVAL_MS = 50;
const SIZE_REREADS = 20;
const SIZE_TOLERANCE = 2;
const FULLSCREEN_ASKS = 80;
const CATALOG_DEADLINE_MS = 15_000;
const CANDLES_DEADLINE_MS = 25_000;
const SOCKET_DEADLINE_MS = 15_000;
const MIN_CANDLE_ROWS = 60;
const CANDLE_CHECKS = [
  { symbol: 'BTCUSDT', interval: '15m' },
  { symbol: 'ETHUSDT', interval: '1m' },
] as const;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

async function logicalInnerSize(): Promise<Size> {
  const [scale, physical] = await Promise.all([scaleFactor(), innerSize()]);
  const factor = scale > 0 ? scale : 1;
  return { width: physical.width / factor, height: physical.height / factor };
}

// The size the start-up sizing asked for must have reached the window.
async function checkWindowSize(): Promise<Size> {
  let actual = await logicalInnerSize();
  const monitor = await currentMonitor();
  if (!monitor) return actual;
  const monitorScale = monitor.scaleFactor > 0 ? monitor.scaleFactor : 1;
  const expected = fitWindowSize(
    monitor.workArea.width / monitorScale,
    monitor.workArea.height / monitorScale,
  );
  const fits = (size: Size) =>
    Math.abs(size.width - expected.width) <= SIZE_TOLERANCE &&
    Math.abs(size.height - expected.height) <= SIZE_TOLERANCE;
  for (let reread = 0; !fits(actual) && reread < SIZE_REREADS; reread += 1) {
    await wait(POLL_INTERVAL_MS);
    actual = await logicalInnerSize();
  }
  if (!fits(actual)) throw new Error(`window sizing mismatch ${JSON.stringify({ actual, expected })}`);
  return actual;
}

async function checkFullscreen(on: boolean): Promise<void> {
  await setFullscreen(on);
  for (let ask = 1; ; ask += 1) {
    if ((await isFullscreen()) === on) return;
    if (ask >= FULLSCREEN_ASKS) throw new Error(`native fullscreen state did not settle: ${on}`);
    await wait(POLL_INTERVAL_MS);
  }
}

interface JsonAnswer {
  ok: boolean;
  status: number;
  body: unknown; // undefined when the answer failed or was not JSON
}

// One service call through the HTTP bridge, body included, within the deadline.
function fetchJson(path: string, deadlineMs: number): Promise<JsonAnswer> {
  return withDeadline(async (signal) => {
    const response = await bridgeFetch(path, { signal });
    if (!response.ok) {
      await response.body?.cancel().catch(() => undefined);
      return { ok: false, status: response.status, body: undefined };
    }
    const body: unknown = await response.json().catch(() => undefined);
    return { ok: true, status: response.status, body };
  }, deadlineMs);
}

async function checkCatalog(): Promise<number> {
  const answer = await fetchJson('/api/symbols', CATALOG_DEADLINE_MS);
  if (!answer.ok) throw new Error(`catalog HTTP ${answer.status}`);
  const items = (answer.body as { items?: unknown } | null | undefined)?.items;
  if (!Array.isArray(items) || items.length === 0) throw new Error('empty catalog');
  return items.length;
}

function isPositiveClose(row: unknown): boolean {
  if (typeof row !== 'object' || row === null) return false;
  const close = (row as { close?: unknown }).close;
  return typeof close === 'number' && Number.isFinite(close) && close > 0;
}

// Answers the record "BTCUSDT/15m=<ms>ms/<rows>rows".
async function checkCandles(symbol: string, interval: string): Promise<string> {
  const started = performance.now();
  const answer = await fetchJson(
    `/api/klines?symbol=${symbol}&interval=${interval}&limit=500`,
    CANDLES_DEADLINE_MS,
  );
  if (!answer.ok) throw new Error(`candles HTTP ${answer.status}`);
  const rows = answer.body;
  if (!Array.isArray(rows) || rows.length < MIN_CANDLE_ROWS || !rows.every(isPositiveClose))
    throw new Error('invalid native candle body');
  return `${symbol}/${interval}=${Math.round(performance.now() - started)}ms/${rows.length}rows`;
}

// Opens the tick socket, subscribes one symbol and waits for the first message.
function checkTickSocket(socket: TickSocket): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    const settle = (outcome: () => void) => {
      clearTimeout(timer);
      socket.onopen = null;
      socket.onmessage = null;
      socket.onerror = null;
      socket.onclose = null;
      outcome();
    };
    const failed = () => settle(() => reject(new Error('websocket connection failed')));
    const timer = setTimeout(
      () => settle(() => reject(new Error('websocket response timeout'))),
      SOCKET_DEADLINE_MS,
    );
    socket.onopen = () => socket.send(JSON.stringify({ symbols: ['BTCUSDT'], klines: [] }));
    socket.onmessage = () => settle(resolve);
    socket.onerror = failed;
    // Closed by the service before saying anything: nothing has come through.
    socket.onclose = failed;
  });
}

export async function runNativeSmoke(): Promise<void> {
  let socket: TickSocket | null = null;
  try {
    const size = await checkWindowSize();
    await checkFullscreen(true);
    await checkFullscreen(false);
    const catalog = await checkCatalog();
    const candles: string[] = [];
    for (const { symbol, interval } of CANDLE_CHECKS) candles.push(await checkCandles(symbol, interval));

    // Our own deadline decides; the adapter's open timer only stops a connect that outlives it.
    socket = createTickSocket({ openTimeoutMs: SOCKET_DEADLINE_MS * 2 });
    await checkTickSocket(socket);
    socket.close();
    socket = null;

    if ((await callNative<unknown>('native_smoke_vault')) !== true) throw new Error('vault roundtrip failed');
    // The page now counts as busy, so the closing window asks the exit question first.
    if ((await callNative<unknown>('native_smoke_close_confirm')) === true) window.__qvPendingMutations = 1;

    const detail =
      `window=${size.width}x${size.height}; native fullscreen enter/exit passed; catalog=${catalog}; ` +
      `candles=${candles.join(',')}; websocket received; secure vault roundtrip passed`;
    await callNative('native_smoke_report', { success: true, detail });
  } catch (error) {
    if (socket && socket.readyState !== SOCKET_CLOSED) socket.close();
    const detail = cutDetail(describeFailure(error));
    console.warn('[nativeSmoke] check failed', detail);
    try {
      await callNative('native_smoke_report', { success: false, detail });
    } catch (reportError) {
      // Nothing more the page can do: the host's watchdog ends the run.
      console.warn('[nativeSmoke] report failed', describeFailure(reportError));
    }
  }
}
