// The live ticks stream: one socket to the service's tick endpoint, turned into two observable maps
// (the latest quote per symbol and the three newest live candles per symbol and interval). Screens
// state what they watch under an owner name; the stream sends the union, spaced and capped, and
// sends it again after every reconnect.
import { batch, signal, type ReadonlySignal } from '@preact/signals';
import { createTickSocket, SOCKET_CLOSED, SOCKET_OPEN, type TickSocket } from './tickSocket';
import { ServiceClock } from './serviceClock';
import { candleKey } from '../candles/candle';
import { intervalSeconds } from '../candles/intervals';
import {
  changeFrom,
  isFiniteNumber,
  isoFromSeconds,
  MapDraft,
  sameOrderedSet,
  type CandleWish,
  type LiveCandle,
  type LiveCandleMap,
  type LiveQuote,
  type TicksDiagnostics,
} from './tickRecords';

export type { CandleWish, LiveCandle, LiveCandleMap, LiveQuote, TicksDiagnostics };

export const MAX_SUBSCRIBED_SYMBOLS = 300;
export const MAX_SUBSCRIBED_CANDLES = 4;
export const BARS_PER_CANDLE_KEY = 3;
export const SEND_SPACING_MS = 400;
export const FIRST_BACKOFF_MS = 1_000;
export const MAX_BACKOFF_MS = 15_000;
export const BACKOFF_FACTOR = 1.5;
export const BACKOFF_JITTER = 0.2;
export const WATCHDOG_PERIOD_MS = 5_000;
export const PONG_DEADLINE_MS = 10_000;
export const PING_PERIOD_MS = 25_000;
export const SILENCE_LIMIT_MS = 55_000;
export const HIDDEN_SILENCE_LIMIT_MS = 60_000;
export const RETURN_SILENCE_LIMIT_MS = 45_000;
export const LIVE_WINDOW_MS = 4_000;

const CHART_OWNER = 'chart';
// An interval the stream does not know counts as a day.
const UNKNOWN_INTERVAL_SECONDS = 86_400;
const DEFAULT_SYMBOL_OWNER = 'legacy';

export interface TicksStreamDeps {
  createSocket(): TickSocket;
  now(): number; // monotonic milliseconds
  random(): number;
  isHidden(): boolean;
  log(line: string): void;
  eventTarget: Pick<Window, 'addEventListener'> | null; // online, page-show and qv:unauth
  visibilityTarget: Pick<Document, 'addEventListener'> | null;
}

function defaultDeps(): TicksStreamDeps {
  const hasDocument = typeof document !== 'undefined';
  return {
    createSocket: () => createTickSocket(),
    now: () => performance.now(),
    random: Math.random,
    isHidden: () => hasDocument && document.visibilityState === 'hidden',
    log: (line) => console.info(line),
    eventTarget: typeof window !== 'undefined' ? window : null,
    visibilityTarget: hasDocument ? document : null,
  };
}

function newQuoteSession(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

type TickRecord = Record<string, unknown> & { symbol: string; event_ms: number; ts: number };

// Scheduled back-off: the delay of the next reconnect and the back-off that follows it.
export function nextBackoff(backoff: number, random: number): { delay: number; backoff: number } {
  const jitter = 1 - BACKOFF_JITTER + random * 2 * BACKOFF_JITTER;
  return {
    delay: Math.round(backoff * jitter),
    backoff: Math.min(backoff * BACKOFF_FACTOR, MAX_BACKOFF_MS),
  };
}

interface LastSent {
  socket: TickSocket;
  text: string;
  time: number;
}

export class TicksStream {
  private readonly deps: TicksStreamDeps;
  private readonly quotes = signal<ReadonlyMap<string, LiveQuote>>(new Map());
  private readonly candles = signal<LiveCandleMap>(new Map());
  private readonly live = signal(false);
  readonly liveQuotes: ReadonlySignal<ReadonlyMap<string, LiveQuote>> = this.quotes;
  readonly liveCandles: ReadonlySignal<LiveCandleMap> = this.candles;
  readonly liveFlag: ReadonlySignal<boolean> = this.live;

  private readonly symbolWishes = new Map<string, Set<string>>();
  private readonly candleWishes = new Map<string, CandleWish>();
  private readonly symbolLiveAt = new Map<string, number>();
  private readonly candleLiveAt = new Map<string, number>();
  private anyLiveAt: number | null = null;

  private socket: TickSocket | null = null;
  private lastSent: LastSent | null = null;
  private backoff = FIRST_BACKOFF_MS;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private watchdogTimer: ReturnType<typeof setInterval> | null = null;
  private delayedSendTimer: ReturnType<typeof setTimeout> | null = null;
  private turnSendTimer: ReturnType<typeof setTimeout> | null = null;
  private running = false;
  private listenersInstalled = false;
  private lastActivity = 0;
  private lastPing = 0;
  private lastPingMono: number | null = null;
  private pongDeadline = 0;
  private readonly clock = new ServiceClock();
  private session = newQuoteSession();
  private readonly logListeners = new Set<(line: string) => void>();
  private readonly counts: TicksDiagnostics = { connects: 0, batches: 0, staleTicks: 0 };

  constructor(deps: Partial<TicksStreamDeps> = {}) {
    const given = { ...defaultDeps(), ...deps };
    this.deps = {
      ...given,
      log: (line) => {
        given.log(line);
        for (const listener of this.logListeners) listener(line);
      },
    };
  }

  // Lifecycle lines (connect, drop, reconnect delay) for diagnostics.
  onLog(listener: (line: string) => void): () => void {
    this.logListeners.add(listener);
    return () => this.logListeners.delete(listener);
  }

  diagnostics(): TicksDiagnostics {
    return { ...this.counts };
  }

  // ---- interface for screens -------------------------------------------------------------

  start(): void {
    this.running = true;
    this.installListeners();
    if (!this.socket && this.reconnectTimer === null) this.connect();
  }

  stop(): void {
    if (this.running) this.deps.log('[live] stopped');
    this.running = false;
    this.backoff = FIRST_BACKOFF_MS;
    this.pongDeadline = 0;
    this.clearTimer('reconnectTimer');
    this.stopWatchdog();
    this.clearTimer('delayedSendTimer');
    this.clearTimer('turnSendTimer');
    this.lastSent = null;
    const socket = this.socket;
    this.socket = null;
    if (socket) this.closeDetached(socket);
    this.symbolWishes.clear();
    this.candleWishes.clear();
    this.clearLiveTimes();
    batch(() => {
      this.candles.value = new Map();
      this.live.value = false;
    });
    this.clock.reset();
    this.session = newQuoteSession();
  }

  subscribeSymbols(symbols: readonly string[], owner = DEFAULT_SYMBOL_OWNER, replace = false): void {
    const wanted = symbols.filter((symbol) => typeof symbol === 'string' && symbol !== '');
    const current = this.symbolWishes.get(owner);
    const next = new Set(replace ? wanted : [...(current ?? []), ...wanted]);
    if (sameOrderedSet(current, next)) return;
    if (next.size === 0) this.symbolWishes.delete(owner);
    else this.symbolWishes.set(owner, next);
    this.scheduleSend();
  }

  unsubscribeSymbols(symbols: readonly string[], owner = DEFAULT_SYMBOL_OWNER): void {
    const current = this.symbolWishes.get(owner);
    if (!current) return;
    for (const symbol of symbols) current.delete(symbol);
    if (current.size === 0) this.symbolWishes.delete(owner);
    this.scheduleSend();
  }

  setCandleSubscription(symbol: string, interval: string, enabled = true, owner = CHART_OWNER): void {
    const current = this.candleWishes.get(owner);
    if (enabled) {
      if (current?.symbol === symbol && current.interval === interval) return;
      this.candleWishes.set(owner, { symbol, interval });
    } else {
      if (!current) return;
      this.candleWishes.delete(owner);
    }
    this.scheduleSend();
  }

  isQuoteLive(symbol?: string): boolean {
    const at = symbol === undefined ? this.anyLiveAt : this.symbolLiveAt.get(symbol);
    return this.isRecent(at);
  }

  isCandleLive(symbol: string, interval: string): boolean {
    return this.isRecent(this.candleLiveAt.get(candleKey(symbol, interval)));
  }

  serverNow(): number | null {
    return this.clock.serviceTime(this.deps.now());
  }

  stampQuote<T extends object>(
    quote: T,
    time = this.deps.now(),
  ): T & { _quote_session: string; _quote_received: number } {
    return { ...quote, _quote_session: this.session, _quote_received: time };
  }

  quoteSession(): string {
    return this.session;
  }

  // ---- subscription ----------------------------------------------------------------------

  // The subscription text as it would be sent now.
  subscriptionText(): string {
    if (this.deps.isHidden()) return JSON.stringify({ symbols: [], klines: [] });
    const chartSymbols = [...(this.symbolWishes.get(CHART_OWNER) ?? [])];
    const others = new Set<string>();
    for (const [owner, symbols] of this.symbolWishes) {
      if (owner !== CHART_OWNER) for (const symbol of symbols) others.add(symbol);
    }
    const ordered = new Set([...chartSymbols, ...[...others].sort()]);
    const symbols = [...ordered].slice(0, MAX_SUBSCRIBED_SYMBOLS).sort();

    const wishes: CandleWish[] = [];
    const chartWish = this.candleWishes.get(CHART_OWNER);
    if (chartWish) wishes.push(chartWish);
    for (const [owner, wish] of this.candleWishes) if (owner !== CHART_OWNER) wishes.push(wish);
    const klines = new Map<string, CandleWish>();
    for (const wish of wishes) {
      klines.set(candleKey(wish.symbol, wish.interval), { symbol: wish.symbol, interval: wish.interval });
    }
    return JSON.stringify({ symbols, klines: [...klines.values()].slice(0, MAX_SUBSCRIBED_CANDLES) });
  }

  private scheduleSend(): void {
    // Changes from many screens within one turn of the event loop become one send.
    if (this.turnSendTimer !== null) return;
    this.turnSendTimer = setTimeout(() => {
      this.turnSendTimer = null;
      this.sendSubscription(false);
    }, 0);
  }

  private sendSubscription(forced: boolean): void {
    const socket = this.socket;
    if (!socket || socket.readyState !== SOCKET_OPEN) return;
    const text = this.subscriptionText();
    const last = this.lastSent?.socket === socket ? this.lastSent : null;
    if (last?.text === text) {
      this.clearTimer('delayedSendTimer');
      return;
    }
    const now = this.deps.now();
    if (!forced && last && now - last.time < SEND_SPACING_MS) {
      this.delayedSendTimer ??= setTimeout(
        () => {
          this.delayedSendTimer = null;
          this.sendSubscription(false);
        },
        SEND_SPACING_MS - (now - last.time),
      );
      return;
    }
    this.clearTimer('delayedSendTimer');
    this.lastSent = { socket, text, time: now };
    this.sendOrReconnect(socket, text);
  }

  private sendOrReconnect(socket: TickSocket, text: string): void {
    try {
      socket.send(text);
    } catch (error) {
      this.deps.log(`[live] send failed: ${String(error)}`);
      this.drop(socket, true, 'send failed');
    }
  }

  // ---- connection --------------------------------------------------------------------------

  private connect(): void {
    if (!this.running || this.deps.isHidden() || this.socket) return;
    let socket: TickSocket;
    try {
      socket = this.deps.createSocket();
    } catch (error) {
      this.deps.log(`[live] socket not created: ${String(error)}`);
      this.scheduleReconnect(false);
      return;
    }
    this.counts.connects += 1;
    this.deps.log('[live] connecting');
    this.socket = socket;
    this.lastActivity = this.deps.now();
    this.lastSent = null;
    socket.onopen = () => this.opened(socket);
    socket.onmessage = (event) => {
      if (this.socket === socket) this.receive(event.data);
    };
    socket.onerror = (error) => this.drop(socket, false, `error: ${error.message}`);
    socket.onclose = () => this.drop(socket, false, 'closed');
  }

  private opened(socket: TickSocket): void {
    if (this.socket !== socket) {
      this.closeDetached(socket);
      return;
    }
    this.deps.log('[live] open');
    this.clock.reset();
    this.backoff = FIRST_BACKOFF_MS;
    this.lastActivity = this.deps.now();
    this.ping();
    this.sendSubscription(true);
    this.stopWatchdog();
    this.watchdogTimer = setInterval(() => this.watch(socket), WATCHDOG_PERIOD_MS);
  }

  private watch(socket: TickSocket): void {
    if (this.socket !== socket) return;
    const now = this.deps.now();
    const silenceLimit = this.deps.isHidden() ? HIDDEN_SILENCE_LIMIT_MS : SILENCE_LIMIT_MS;
    if (this.pongDeadline !== 0 && now > this.pongDeadline) {
      this.drop(socket, false, 'no pong');
    } else if (now - this.lastActivity > silenceLimit) {
      this.drop(socket, false, 'silent');
    } else if (!this.deps.isHidden() && now - this.lastPing >= PING_PERIOD_MS) {
      this.ping();
    }
  }

  private drop(socket: TickSocket, forced: boolean, reason: string): void {
    if (this.socket !== socket) return;
    this.deps.log(`[live] dropped (${reason})`);
    this.live.value = false;
    this.stopWatchdog();
    this.clearTimer('delayedSendTimer');
    this.lastSent = null;
    this.clearLiveTimes();
    this.clock.reset();
    this.pongDeadline = 0;
    this.socket = null;
    this.closeDetached(socket);
    this.scheduleReconnect(forced);
  }

  private closeDetached(socket: TickSocket): void {
    socket.onopen = null;
    socket.onmessage = null;
    socket.onerror = null;
    socket.onclose = null;
    socket.close();
  }

  private scheduleReconnect(forced: boolean): void {
    if (this.reconnectTimer !== null || !this.running || this.deps.isHidden()) return;
    let delay = 0;
    if (forced) {
      this.backoff = Math.min(this.backoff * BACKOFF_FACTOR, MAX_BACKOFF_MS);
    } else {
      const next = nextBackoff(this.backoff, this.deps.random());
      delay = next.delay;
      this.backoff = next.backoff;
    }
    this.deps.log(`[live] reconnect in ${delay} ms`);
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      this.connect();
    }, delay);
  }

  private ping(): void {
    const socket = this.socket;
    if (!socket || socket.readyState !== SOCKET_OPEN) return;
    const now = this.deps.now();
    this.lastPing = now;
    this.lastPingMono = now;
    this.pongDeadline = now + PONG_DEADLINE_MS;
    this.sendOrReconnect(socket, JSON.stringify({ ping: 1, client_mono: now }));
  }

  // ---- messages ----------------------------------------------------------------------------

  private receive(text: string): void {
    let message: unknown;
    try {
      message = JSON.parse(text);
    } catch (error) {
      console.warn('[live] decode failed', error instanceof Error ? error.message : String(error));
      return;
    }
    if (Array.isArray(message)) {
      if (message.length > 0) this.applyBatch(message);
    } else if (
      typeof message === 'object' &&
      message !== null &&
      (message as { pong?: unknown }).pong === true
    ) {
      this.pong(message as Record<string, unknown>);
    }
  }

  private pong(message: Record<string, unknown>): void {
    const now = this.deps.now();
    const accepted = this.clock.feed(message.server_time, message.client_mono, now);
    if (accepted && message.client_mono === this.lastPingMono) this.pongDeadline = 0;
    this.lastActivity = now;
  }

  private isFresh(ts: unknown): boolean {
    return isFiniteNumber(ts) && this.clock.isFresh(ts, this.deps.now());
  }

  private applyBatch(records: unknown[]): void {
    const now = this.deps.now();
    this.lastActivity = now;
    this.counts.batches += 1;
    const quotes = new MapDraft(this.quotes.value);
    const candles = new MapDraft(this.candles.value);

    for (const entry of records) {
      if (typeof entry !== 'object' || entry === null) continue;
      const record = entry as Record<string, unknown>;
      if (typeof record.symbol !== 'string' || !isFiniteNumber(record.event_ms)) continue;
      if (!this.isFresh(record.ts)) {
        this.counts.staleTicks += 1;
        continue;
      }
      const tick = record as TickRecord;
      if (tick.type === 'kline') this.applyCandle(tick, now, candles, quotes);
      else this.applyPrice(tick, now, quotes);
    }

    const changedQuotes = quotes.result();
    const changedCandles = candles.result();
    if (!changedQuotes && !changedCandles) return;
    batch(() => {
      if (changedQuotes) this.quotes.value = changedQuotes;
      if (changedCandles) this.candles.value = changedCandles;
      this.live.value = true;
    });
  }

  private applyCandle(
    tick: TickRecord,
    now: number,
    candles: MapDraft<string, ReadonlyMap<number, LiveCandle>>,
    quotes: MapDraft<string, LiveQuote>,
  ): void {
    const { symbol, interval, time, close, volume } = tick;
    if (typeof interval !== 'string' || !isFiniteNumber(time)) return;
    if (!isFiniteNumber(close) || close <= 0 || !isFiniteNumber(volume) || volume < 0) return;
    const key = candleKey(symbol, interval);
    const bars: ReadonlyMap<number, LiveCandle> = candles.get(key) ?? new Map<number, LiveCandle>();
    const stored = bars.get(time);
    if (stored && (tick.event_ms <= stored.event_ms || (stored.closed && tick.closed !== true))) return;
    if (bars.size > 0) {
      const newest = Math.max(...bars.keys());
      if (newest - time > 2 * intervalSeconds(interval, UNKNOWN_INTERVAL_SECONDS)) return;
    }
    const next = new Map(bars);
    next.set(time, tick as unknown as LiveCandle);
    const keep = [...next.keys()].sort((a, b) => b - a).slice(0, BARS_PER_CANDLE_KEY);
    const trimmed = new Map(
      [...next].filter(([barTime]) => keep.includes(barTime)).sort(([a], [b]) => a - b),
    );
    candles.set(key, trimmed);
    this.candleLiveAt.set(key, now);

    const quote = quotes.get(symbol);
    if (!quote || (isFiniteNumber(quote.event_ms) && tick.event_ms < quote.event_ms)) return;
    const open24h = quote.open24h;
    quotes.set(
      symbol,
      this.stampQuote(
        {
          ...quote,
          price: close,
          ts: tick.ts,
          event_ms: tick.event_ms,
          data_at: isoFromSeconds(tick.ts),
          status: 'ready',
          age_seconds: 0,
          changePct: isFiniteNumber(open24h) && open24h > 0 ? changeFrom(close, open24h) : quote.changePct,
        },
        now,
      ),
    );
    this.markQuoteLive(symbol, now);
  }

  private applyPrice(tick: TickRecord, now: number, quotes: MapDraft<string, LiveQuote>): void {
    const { price, changePct } = tick;
    if (!isFiniteNumber(price) || price <= 0 || !isFiniteNumber(changePct)) return;
    const quote = quotes.get(tick.symbol);
    if (quote && isFiniteNumber(quote.event_ms) && tick.event_ms < quote.event_ms) {
      // An older tick may still carry the 24-hour open the stored quote lacks.
      const open24h = tick.open24h;
      if (isFiniteNumber(open24h) && open24h > 0) {
        quotes.set(tick.symbol, { ...quote, open24h, changePct: changeFrom(quote.price, open24h) });
      }
      return;
    }
    quotes.set(
      tick.symbol,
      this.stampQuote(
        {
          ...quote,
          ...(tick as unknown as LiveQuote),
          data_at: isoFromSeconds(tick.ts),
          status: 'ready',
          age_seconds: 0,
          source: 'live_market_stream',
        },
        now,
      ),
    );
    this.markQuoteLive(tick.symbol, now);
  }

  private markQuoteLive(symbol: string, now: number): void {
    this.symbolLiveAt.set(symbol, now);
    this.anyLiveAt = now;
  }

  // ---- page visibility, network and page-show -----------------------------------------------

  private installListeners(): void {
    if (this.listenersInstalled) return;
    this.listenersInstalled = true;
    const onChange = () => this.pageChanged();
    this.deps.visibilityTarget?.addEventListener('visibilitychange', onChange);
    this.deps.eventTarget?.addEventListener('online', onChange);
    this.deps.eventTarget?.addEventListener('pageshow', onChange);
    // A local sign-out ends all live data of the account.
    this.deps.eventTarget?.addEventListener('qv:unauth', () => this.stop());
  }

  private pageChanged(): void {
    if (!this.running) return;
    this.live.value = false;
    this.clearLiveTimes();
    this.clock.reset();
    this.session = newQuoteSession();
    if (this.deps.isHidden()) {
      // Keep the connection but have the service stop sending.
      this.pongDeadline = 0;
      this.clearTimer('reconnectTimer');
      this.sendSubscription(true);
      return;
    }
    const socket = this.socket;
    if (socket) {
      const silent = this.deps.now() - this.lastActivity > RETURN_SILENCE_LIMIT_MS;
      if (silent || socket.readyState === SOCKET_CLOSED) {
        this.drop(socket, true, silent ? 'silent while away' : 'closed while away');
      } else if (socket.readyState === SOCKET_OPEN) {
        this.ping();
        this.sendSubscription(true);
      }
    } else {
      this.clearTimer('reconnectTimer');
      this.connect();
    }
  }

  // ---- helpers -------------------------------------------------------------------------------

  private isRecent(at: number | null | undefined): boolean {
    return this.live.value && at != null && this.deps.now() - at < LIVE_WINDOW_MS;
  }

  private clearLiveTimes(): void {
    this.symbolLiveAt.clear();
    this.candleLiveAt.clear();
    this.anyLiveAt = null;
  }

  private stopWatchdog(): void {
    if (this.watchdogTimer !== null) clearInterval(this.watchdogTimer);
    this.watchdogTimer = null;
  }

  private clearTimer(name: 'reconnectTimer' | 'delayedSendTimer' | 'turnSendTimer'): void {
    const timer = this[name];
    if (timer !== null) clearTimeout(timer);
    this[name] = null;
  }
}

// The one stream of the page.
export const ticksStream = new TicksStream();

export const liveQuotes = ticksStream.liveQuotes;
export const liveCandles = ticksStream.liveCandles;
export const liveFlag = ticksStream.liveFlag;
export const startTicks = (): void => ticksStream.start();
export const stopTicks = (): void => ticksStream.stop();
export const subscribeSymbols = (symbols: readonly string[], owner?: string, replace?: boolean): void =>
  ticksStream.subscribeSymbols(symbols, owner, replace);
export const unsubscribeSymbols = (symbols: readonly string[], owner?: string): void =>
  ticksStream.unsubscribeSymbols(symbols, owner);
export const setCandleSubscription = (
  symbol: string,
  interval: string,
  enabled?: boolean,
  owner?: string,
): void => ticksStream.setCandleSubscription(symbol, interval, enabled, owner);
export const isQuoteLive = (symbol?: string): boolean => ticksStream.isQuoteLive(symbol);
export const isCandleLive = (symbol: string, interval: string): boolean =>
  ticksStream.isCandleLive(symbol, interval);
export const serverNow = (): number | null => ticksStream.serverNow();
export const currentQuoteSession = (): string => ticksStream.quoteSession();
export function stampQuote<T extends object>(
  quote: T,
  time?: number,
): T & { _quote_session: string; _quote_received: number } {
  return ticksStream.stampQuote(quote, time);
}
