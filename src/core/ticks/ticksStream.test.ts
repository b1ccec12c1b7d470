import { effect } from '@preact/signals';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  SOCKET_CLOSED,
  SOCKET_CONNECTING,
  SOCKET_OPEN,
  type TickSocket,
  type TickSocketState,
} from './tickSocket';
import { nextBackoff, TicksStream } from './ticksStream';

// A socket whose every move the test scripts: open, messages from the service, a close.
class ScriptedSocket implements TickSocket {
  readyState: TickSocketState = SOCKET_CONNECTING;
  readonly sent: string[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: string }) => void) | null = null;
  onerror: ((error: Error) => void) | null = null;
  onclose: (() => void) | null = null;

  send(text: string): void {
    if (this.readyState === SOCKET_OPEN) this.sent.push(text);
  }
  close(): void {
    if (this.readyState === SOCKET_CLOSED) return;
    this.readyState = SOCKET_CLOSED;
    this.onclose?.();
  }
  open(): void {
    this.readyState = SOCKET_OPEN;
    this.onopen?.();
  }
  deliver(message: unknown): void {
    this.onmessage?.({ data: typeof message === 'string' ? message : JSON.stringify(message) });
  }
  fail(): void {
    this.onerror?.(new Error('connection refused'));
    this.close();
  }
  subscriptions(): Array<{ symbols: string[]; klines: Array<{ symbol: string; interval: string }> }> {
    return this.sent.map((text) => JSON.parse(text)).filter((message) => 'symbols' in message);
  }
  pings(): Array<{ ping: number; client_mono: number }> {
    return this.sent.map((text) => JSON.parse(text)).filter((message) => 'ping' in message);
  }
}

const START = 1_773_841_600_000; // the fake wall clock; the service clock equals it unless skewed

function setup() {
  vi.useFakeTimers({ now: START });
  const sockets: ScriptedSocket[] = [];
  const log: string[] = [];
  const window = new EventTarget();
  const page = new EventTarget();
  const state = { hidden: false, random: 0.5 };
  const stream = new TicksStream({
    createSocket: () => {
      const socket = new ScriptedSocket();
      sockets.push(socket);
      return socket;
    },
    now: () => Date.now(),
    random: () => state.random,
    isHidden: () => state.hidden,
    log: (line) => log.push(line),
    eventTarget: window as unknown as Window,
    visibilityTarget: page as unknown as Document,
  });
  const current = () => {
    const socket = sockets.at(-1);
    if (!socket) throw new Error('no socket created');
    return socket;
  };
  const answerPing = (socket = current(), skewMs = 0) => {
    const ping = socket.pings().at(-1);
    if (!ping) throw new Error('no ping sent');
    socket.deliver({ pong: true, server_time: (Date.now() + skewMs) / 1000, client_mono: ping.client_mono });
  };
  // Starts and opens a socket whose clock is known (first pong answered).
  const connected = () => {
    stream.start();
    current().open();
    answerPing();
    return current();
  };
  const setHidden = (hidden: boolean) => {
    state.hidden = hidden;
    page.dispatchEvent(new Event('visibilitychange'));
  };
  return { stream, sockets, current, log, window, state, answerPing, connected, setHidden };
}

const secondsNow = (offsetMs = 0) => (Date.now() + offsetMs) / 1000;

function priceTick(symbol: string, overrides: Record<string, unknown> = {}) {
  return {
    type: 'ticker',
    symbol,
    price: 100,
    changePct: 1.5,
    ts: secondsNow(),
    event_ms: Date.now(),
    ...overrides,
  };
}

function candleTick(time: number, overrides: Record<string, unknown> = {}) {
  return {
    type: 'kline',
    symbol: 'BTCUSDT',
    interval: '1m',
    time,
    open: 100,
    high: 110,
    low: 90,
    close: 105,
    volume: 12,
    closed: false,
    ts: secondsNow(),
    event_ms: Date.now(),
    ...overrides,
  };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('subscription', () => {
  let t: ReturnType<typeof setup>;
  beforeEach(() => {
    t = setup();
  });

  it('sends a symbol wanted by two owners once, sorted, with the chart candle wish first', async () => {
    const socket = t.connected();
    t.stream.subscribeSymbols(['ETHUSDT', 'BTCUSDT'], 'home');
    t.stream.subscribeSymbols(['BTCUSDT'], 'featured-news');
    t.stream.setCandleSubscription('SOLUSDT', '5m', true, 'other');
    t.stream.setCandleSubscription('BTCUSDT', '1m');
    await vi.advanceTimersByTimeAsync(400);
    expect(socket.subscriptions().at(-1)).toEqual({
      symbols: ['BTCUSDT', 'ETHUSDT'],
      klines: [
        { symbol: 'BTCUSDT', interval: '1m' },
        { symbol: 'SOLUSDT', interval: '5m' },
      ],
    });
  });

  it('keeps the chart symbols when other owners add 400, and at most 4 candle keys', () => {
    const many = Array.from({ length: 400 }, (_, i) => `A${String(i).padStart(3, '0')}USDT`);
    t.stream.subscribeSymbols(many, 'home');
    t.stream.subscribeSymbols(['ZZZUSDT', 'YYYUSDT'], 'chart', true);
    for (const [i, owner] of ['a', 'b', 'c', 'd', 'e'].entries())
      t.stream.setCandleSubscription(`C${i}USDT`, '1m', true, owner);
    t.stream.setCandleSubscription('ZZZUSDT', '1h');
    const { symbols, klines } = JSON.parse(t.stream.subscriptionText());
    expect(symbols).toHaveLength(300);
    expect(symbols).toContain('ZZZUSDT');
    expect(symbols).toContain('YYYUSDT');
    expect(symbols).toContain('A297USDT');
    expect(symbols).not.toContain('A298USDT');
    expect(symbols).toEqual([...symbols].sort());
    expect(klines.map((k: { symbol: string }) => k.symbol)).toEqual([
      'ZZZUSDT',
      'C0USDT',
      'C1USDT',
      'C2USDT',
    ]);
  });

  it('turns three changes within 100 ms after a send into one send 400 ms after it', async () => {
    const socket = t.connected();
    expect(socket.subscriptions()).toHaveLength(1); // forced at open
    t.stream.subscribeSymbols(['BTCUSDT'], 'home');
    await vi.advanceTimersByTimeAsync(50);
    t.stream.subscribeSymbols(['ETHUSDT'], 'home');
    t.stream.setCandleSubscription('BTCUSDT', '1m');
    await vi.advanceTimersByTimeAsync(50);
    t.stream.subscribeSymbols(['SOLUSDT'], 'featured-news');
    await vi.advanceTimersByTimeAsync(299);
    expect(socket.subscriptions()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(socket.subscriptions()).toHaveLength(2);
    expect(socket.subscriptions().at(1)?.symbols).toEqual(['BTCUSDT', 'ETHUSDT', 'SOLUSDT']);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(socket.subscriptions()).toHaveLength(2);
  });

  it('does not resend an unchanged subscription and drops an emptied owner', async () => {
    const socket = t.connected();
    t.stream.subscribeSymbols(['BTCUSDT'], 'home');
    await vi.advanceTimersByTimeAsync(500);
    t.stream.subscribeSymbols(['BTCUSDT'], 'home');
    t.stream.subscribeSymbols(['BTCUSDT'], 'other');
    t.stream.unsubscribeSymbols(['BTCUSDT'], 'other');
    await vi.advanceTimersByTimeAsync(500);
    t.stream.unsubscribeSymbols(['BTCUSDT'], 'home');
    await vi.advanceTimersByTimeAsync(500);
    expect(socket.subscriptions().map((s) => s.symbols)).toEqual([[], ['BTCUSDT'], []]);
  });
});

describe('tick batches', () => {
  let t: ReturnType<typeof setup>;
  beforeEach(() => {
    t = setup();
  });

  it.each([
    { when: '3 s ahead of the service clock', offsetMs: 3_000, kept: false },
    { when: '2 s ahead', offsetMs: 2_000, kept: true },
    { when: '10 s behind', offsetMs: -10_000, kept: true },
    { when: '11 s behind', offsetMs: -11_000, kept: false },
  ])('a tick $when is kept: $kept', ({ offsetMs, kept }) => {
    const socket = t.connected();
    socket.deliver([priceTick('BTCUSDT', { ts: secondsNow(offsetMs) })]);
    expect(t.stream.liveQuotes.value.has('BTCUSDT')).toBe(kept);
  });

  it.each([
    ['before the first pong', () => undefined],
    [
      'after a pong of a too long round trip',
      (answer: () => void) => (vi.advanceTimersByTime(10_001), answer()),
    ],
    [
      'after a pong for a ping never sent',
      (_answer: () => void, socket: ScriptedSocket) =>
        socket.deliver({ pong: true, server_time: secondsNow(), client_mono: Date.now() + 5 }),
    ],
  ])('drops every tick %s', (_name, arrange) => {
    t.stream.start();
    const socket = t.current();
    socket.open();
    arrange(() => t.answerPing(socket), socket);
    socket.deliver([priceTick('BTCUSDT')]);
    expect(t.stream.liveQuotes.value.size).toBe(0);
    expect(t.stream.serverNow()).toBeNull();
  });

  it('follows the service clock, not the page clock', () => {
    const skew = -3_600_000; // the service runs an hour behind this computer
    t.stream.start();
    const socket = t.current();
    socket.open();
    vi.advanceTimersByTime(200);
    // The fake service stamps its time as the pong arrives; the page assumes the middle of the
    // round trip, so its estimate runs half the round trip ahead.
    t.answerPing(socket, skew);
    expect(t.stream.serverNow()).toBe(Date.now() + skew + 100);
    socket.deliver([priceTick('BTCUSDT', { ts: secondsNow(skew) }), priceTick('ETHUSDT')]);
    expect([...t.stream.liveQuotes.value.keys()]).toEqual(['BTCUSDT']);
  });

  it('keeps a closed candle against a later unclosed one, drops bars 3 intervals old, keeps 3 bars', () => {
    const socket = t.connected();
    const bar = 1_773_841_560;
    const bars = () => [...(t.stream.liveCandles.value.get('BTCUSDT:1m') ?? new Map()).values()];
    socket.deliver([candleTick(bar, { closed: true, close: 101 })]);
    vi.advanceTimersByTime(100);
    socket.deliver([candleTick(bar, { closed: false, close: 999 })]);
    expect(bars()).toMatchObject([{ time: bar, close: 101, closed: true }]);

    socket.deliver([candleTick(bar - 180)]);
    socket.deliver([candleTick(bar - 120, { close: 0 }), candleTick(bar - 60, { volume: -1 })]);
    expect(bars().map((b) => b.time)).toEqual([bar]);

    socket.deliver([candleTick(bar - 120), candleTick(bar + 60), candleTick(bar + 120)]);
    expect(bars().map((b) => b.time)).toEqual([bar, bar + 60, bar + 120]);
    expect(t.stream.isCandleLive('BTCUSDT', '1m')).toBe(true);
    expect(t.stream.isCandleLive('BTCUSDT', '5m')).toBe(false);
  });

  it('an older bar update of the same time does not replace a newer one', () => {
    const socket = t.connected();
    const bar = 1_773_841_560;
    socket.deliver([candleTick(bar, { close: 106, event_ms: Date.now() })]);
    socket.deliver([candleTick(bar, { close: 104, event_ms: Date.now() - 1 })]);
    expect(t.stream.liveCandles.value.get('BTCUSDT:1m')?.get(bar)?.close).toBe(106);
  });

  it('an older price tick with open24h changes only open24h and changePct', () => {
    const socket = t.connected();
    socket.deliver([priceTick('BTCUSDT', { price: 110, changePct: 3, volume24h: 5 })]);
    const before = t.stream.liveQuotes.value.get('BTCUSDT');
    socket.deliver([
      priceTick('BTCUSDT', { price: 90, changePct: -9, open24h: 100, event_ms: Date.now() - 10 }),
    ]);
    const after = t.stream.liveQuotes.value.get('BTCUSDT');
    expect(after).toEqual({ ...before, open24h: 100, changePct: 10 });
    // Without open24h an older tick changes nothing at all.
    socket.deliver([priceTick('BTCUSDT', { price: 90, event_ms: Date.now() - 10 })]);
    expect(t.stream.liveQuotes.value.get('BTCUSDT')).toEqual(after);
  });

  it('a newer price tick overlays the quote and stamps it; a candle moves the price on', () => {
    const socket = t.connected();
    socket.deliver([priceTick('BTCUSDT', { price: 110, changePct: 10, open24h: 100, high24h: 120 })]);
    const quote = t.stream.liveQuotes.value.get('BTCUSDT');
    expect(quote).toMatchObject({
      price: 110,
      high24h: 120,
      status: 'ready',
      age_seconds: 0,
      source: 'live_market_stream',
      data_at: new Date(Date.now()).toISOString(),
      _quote_session: t.stream.quoteSession(),
      _quote_received: Date.now(),
    });
    vi.advanceTimersByTime(1_000);
    socket.deliver([candleTick(1_773_841_560, { close: 120 })]);
    expect(t.stream.liveQuotes.value.get('BTCUSDT')).toMatchObject({
      price: 120,
      changePct: 20,
      high24h: 120,
    });
  });

  it('replaces each published map once per batch and not at all for a batch that changed nothing', () => {
    const socket = t.connected();
    let quoteUpdates = 0;
    let candleUpdates = 0;
    const stopQuotes = effect(() => {
      void t.stream.liveQuotes.value;
      quoteUpdates++;
    });
    const stopCandles = effect(() => {
      void t.stream.liveCandles.value;
      candleUpdates++;
    });
    socket.deliver([priceTick('BTCUSDT'), priceTick('ETHUSDT'), priceTick('SOLUSDT')]);
    socket.deliver([priceTick('BTCUSDT', { price: -1 }), { symbol: 'X' }, 'junk']);
    socket.deliver([]);
    socket.deliver({ type: 'subscribed', symbols: [] });
    stopQuotes();
    stopCandles();
    expect([quoteUpdates, candleUpdates]).toEqual([2, 1]); // the first run of each effect counts once
    expect(t.stream.liveQuotes.value.size).toBe(3);
  });

  it('warns about a message that is not JSON and carries on', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const socket = t.connected();
    socket.deliver('{not json');
    socket.deliver([priceTick('BTCUSDT')]);
    expect(warn).toHaveBeenCalledWith('[live] decode failed', expect.any(String));
    expect(t.stream.liveQuotes.value.has('BTCUSDT')).toBe(true);
    warn.mockRestore();
  });

  it('isQuoteLive turns false 4 s after the last tick of the symbol and at once on a visibility change', () => {
    const socket = t.connected();
    socket.deliver([priceTick('BTCUSDT')]);
    vi.advanceTimersByTime(3_999);
    expect([
      t.stream.isQuoteLive('BTCUSDT'),
      t.stream.isQuoteLive(),
      t.stream.isQuoteLive('ETHUSDT'),
    ]).toEqual([true, true, false]);
    vi.advanceTimersByTime(1);
    expect([t.stream.isQuoteLive('BTCUSDT'), t.stream.isQuoteLive()]).toEqual([false, false]);

    socket.deliver([priceTick('BTCUSDT')]);
    const session = t.stream.quoteSession();
    t.window.dispatchEvent(new Event('online'));
    expect(t.stream.isQuoteLive('BTCUSDT')).toBe(false);
    expect(t.stream.liveFlag.value).toBe(false);
    expect(t.stream.quoteSession()).not.toBe(session);
  });
});

describe('connection', () => {
  let t: ReturnType<typeof setup>;
  beforeEach(() => {
    t = setup();
  });

  it.each([
    { backoff: 1_000, random: 0, delay: 800, next: 1_500 },
    { backoff: 1_000, random: 0.5, delay: 1_000, next: 1_500 },
    { backoff: 1_000, random: 0.999_999, delay: 1_200, next: 1_500 },
    { backoff: 3_375, random: 0.25, delay: 3_038, next: 5_062.5 },
    { backoff: 11_390.625, random: 1, delay: 13_669, next: 15_000 },
    { backoff: 15_000, random: 0, delay: 12_000, next: 15_000 },
  ])(
    'back-off $backoff with random $random: delay $delay, then $next',
    ({ backoff, random, delay, next }) => {
      expect(nextBackoff(backoff, random)).toEqual({ delay, backoff: next });
    },
  );

  it('reconnects with back-off 1 s ×1.5 up to 15 s and starts again at 1 s after an open', async () => {
    t.state.random = 0.5;
    t.stream.start();
    const delays: number[] = [];
    for (let attempt = 0; attempt < 10; attempt++) {
      const count = t.sockets.length;
      t.current().fail();
      const started = Date.now();
      while (t.sockets.length === count) await vi.advanceTimersByTimeAsync(1);
      delays.push(Date.now() - started);
    }
    expect(delays).toEqual([1_000, 1_500, 2_250, 3_375, 5_063, 7_594, 11_391, 15_000, 15_000, 15_000]);
    t.current().open();
    t.current().fail();
    expect(t.log.at(-1)).toBe('[live] reconnect in 1000 ms');
  });

  it.each([
    [0, 800],
    [0.999_999, 1_200],
  ])('jitter with random %s gives the first reconnect after %s ms', (random, delay) => {
    t.state.random = random;
    t.stream.start();
    t.current().fail();
    expect(t.log.at(-1)).toBe(`[live] reconnect in ${delay} ms`);
    vi.advanceTimersByTime(delay - 1);
    expect(t.sockets).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(t.sockets).toHaveLength(2);
  });

  it('sends the subscription again on a new socket after a reconnect', () => {
    t.stream.subscribeSymbols(['BTCUSDT'], 'home');
    const first = t.connected();
    first.close();
    vi.advanceTimersByTime(1_200);
    t.current().open();
    expect(t.current()).not.toBe(first);
    expect(t.current().subscriptions()).toEqual([{ symbols: ['BTCUSDT'], klines: [] }]);
  });

  it.each([
    // The ping of 25 s goes unanswered: its deadline passes at 35 s, seen by the check at 40 s.
    { when: 'no pong within 10 s', hidden: false, dropBy: 40_000, reason: 'no pong', reconnects: true },
    // Hidden, nothing is sent or pinged: the connection ends after 60 s and stays closed.
    {
      when: '60 s of silence while hidden',
      hidden: true,
      dropBy: 65_000,
      reason: 'silent',
      reconnects: false,
    },
  ])('the watchdog drops the connection after $when', ({ hidden, dropBy, reason, reconnects }) => {
    const socket = t.connected();
    if (hidden) t.setHidden(true);
    let elapsed = 0;
    while (socket.readyState !== SOCKET_CLOSED && elapsed < 120_000) {
      vi.advanceTimersByTime(5_000);
      elapsed += 5_000;
    }
    expect(elapsed).toBe(dropBy);
    expect(t.log).toContain(`[live] dropped (${reason})`);
    vi.advanceTimersByTime(2_000);
    expect(t.sockets.length).toBe(reconnects ? 2 : 1);
  });

  it('pings every 25 s while ticks flow and keeps the connection', () => {
    const socket = t.connected();
    for (let second = 0; second < 120; second++) {
      vi.advanceTimersByTime(1_000);
      socket.deliver([priceTick('BTCUSDT')]);
      if (socket.pings().length > 0) t.answerPing(socket);
    }
    expect(socket.readyState).toBe(SOCKET_OPEN);
    expect(socket.pings()).toHaveLength(5); // at open, 25, 50, 75, 100 s (checked every 5 s)
  });

  it('hiding sends the empty subscription and keeps the socket; showing after 50 s of silence reconnects at once', () => {
    t.stream.subscribeSymbols(['BTCUSDT'], 'home');
    const socket = t.connected();
    t.setHidden(true);
    expect(socket.subscriptions().at(-1)).toEqual({ symbols: [], klines: [] });
    expect(socket.readyState).toBe(SOCKET_OPEN);
    vi.advanceTimersByTime(50_000);
    expect(socket.readyState).toBe(SOCKET_OPEN); // 60 s of silence are allowed while hidden
    t.setHidden(false);
    expect(socket.readyState).toBe(SOCKET_CLOSED);
    expect(t.log.at(-1)).toBe('[live] reconnect in 0 ms');
    vi.advanceTimersByTime(0);
    t.current().open();
    expect(t.current().subscriptions()).toEqual([{ symbols: ['BTCUSDT'], klines: [] }]);
  });

  it('showing again soon pings and resends; a page hidden from the start opens nothing until shown', () => {
    const socket = t.connected();
    t.stream.subscribeSymbols(['BTCUSDT'], 'home');
    t.setHidden(true);
    vi.advanceTimersByTime(10_000);
    t.setHidden(false);
    expect(socket.readyState).toBe(SOCKET_OPEN);
    expect(socket.pings()).toHaveLength(2);
    expect(socket.subscriptions().at(-1)?.symbols).toEqual(['BTCUSDT']);

    const other = setup();
    other.state.hidden = true;
    other.stream.start();
    expect(other.sockets).toHaveLength(0);
    other.setHidden(false);
    expect(other.sockets).toHaveLength(1);
  });

  it('sign-out closes the socket, forgets the wishes and no reconnect follows until started again', () => {
    t.stream.subscribeSymbols(['BTCUSDT'], 'home');
    const socket = t.connected();
    socket.deliver([priceTick('BTCUSDT'), candleTick(1_773_841_560)]);
    t.window.dispatchEvent(new Event('qv:unauth'));
    expect(socket.readyState).toBe(SOCKET_CLOSED);
    expect(t.stream.liveCandles.value.size).toBe(0);
    expect(t.stream.liveQuotes.value.has('BTCUSDT')).toBe(true); // the last quotes stay
    vi.advanceTimersByTime(120_000);
    t.setHidden(true);
    t.setHidden(false);
    expect(t.sockets).toHaveLength(1);
    t.stream.start();
    t.current().open();
    expect(t.sockets).toHaveLength(2);
    expect(t.current().subscriptions()).toEqual([{ symbols: [], klines: [] }]);
  });

  it('ignores late events of a replaced socket', () => {
    const first = t.connected();
    // Handlers as a late host event would still find them.
    const { onopen, onmessage, onclose } = first;
    t.setHidden(true);
    vi.advanceTimersByTime(46_000);
    t.setHidden(false);
    vi.advanceTimersByTime(0);
    const second = t.current();
    expect(second).not.toBe(first);
    second.open();
    t.answerPing(second);
    const logged = t.log.length;
    onmessage?.({ data: JSON.stringify([priceTick('BTCUSDT')]) });
    onopen?.();
    onclose?.();
    expect(t.stream.liveQuotes.value.has('BTCUSDT')).toBe(false);
    expect(t.log.slice(logged)).toEqual([]);
    expect(second.readyState).toBe(SOCKET_OPEN);
    expect(second.pings()).toHaveLength(1);
    second.deliver([priceTick('BTCUSDT')]);
    expect(t.stream.liveQuotes.value.has('BTCUSDT')).toBe(true);
  });
});
