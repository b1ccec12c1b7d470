// The ticks stream as the end-to-end tests drive and watch it. Loaded only when the page runs
// under WebDriver automation (the entry module checks); installs itself when loaded.
import { ticksStream, type TicksDiagnostics } from './ticksStream';

const MAX_LOG_LINES = 1_000;

export interface TicksAutomation {
  start(): void;
  stop(): void;
  subscribe(symbols: string[], owner: string): void;
  watchCandles(symbol: string, interval: string, owner: string): void;
  snapshot(symbol: string): TicksSnapshot;
  // Lifecycle lines with the page's wall-clock time of each, oldest first.
  log: Array<{ at: number; line: string }>;
}

export interface TicksSnapshot {
  live: boolean;
  quoteLive: boolean;
  quote: Record<string, unknown> | null;
  candleKeys: string[];
  serverNow: number | null;
  diagnostics: TicksDiagnostics;
}

declare global {
  interface Window {
    __qvTicks?: TicksAutomation;
  }
}

export function installTicksAutomation(): void {
  if (window.__qvTicks) return;
  const log: TicksAutomation['log'] = [];
  ticksStream.onLog((line) => {
    log.push({ at: Date.now(), line });
    if (log.length > MAX_LOG_LINES) log.splice(0, log.length - MAX_LOG_LINES);
  });
  window.__qvTicks = {
    start: () => ticksStream.start(),
    stop: () => ticksStream.stop(),
    subscribe: (symbols, owner) => ticksStream.subscribeSymbols(symbols, owner, true),
    watchCandles: (symbol, interval, owner) =>
      ticksStream.setCandleSubscription(symbol, interval, true, owner),
    snapshot: (symbol) => ({
      live: ticksStream.liveFlag.value,
      quoteLive: ticksStream.isQuoteLive(symbol),
      quote: ticksStream.liveQuotes.value.get(symbol) ?? null,
      candleKeys: [...ticksStream.liveCandles.value.keys()],
      serverNow: ticksStream.serverNow(),
      diagnostics: ticksStream.diagnostics(),
    }),
    log,
  };
}

installTicksAutomation();
