// The "/ticker" requests of one chart: on demand (full loads, resumes) and every 5 s while the
// screen shows and no live quote for the symbol is fresh. Each request carries a generation; an
// answer for an older one (or another symbol) is dropped.
import { isAbortError } from '../../core/net/deadline';
import { MARKET_INACTIVE } from './chartCandleSource';
import { readTickerAnswer, TICKER_POLL_MS, type ChartQuote } from './quote';

export interface TickerDeps {
  fetchTicker(symbol: string, signal: AbortSignal): Promise<unknown>;
  liveFresh(symbol: string): boolean;
  onQuote(quote: ChartQuote): void;
  onInactive(message: string): void;
}

export class TickerPoller {
  private generation = 0;
  private controller: AbortController | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(
    private readonly deps: TickerDeps,
    private symbol: string,
  ) {}

  setSymbol(symbol: string): void {
    if (symbol === this.symbol) return;
    this.symbol = symbol;
    this.cancel();
  }

  async fetch(): Promise<void> {
    this.controller?.abort();
    const generation = ++this.generation;
    const symbol = this.symbol;
    const controller = new AbortController();
    this.controller = controller;
    try {
      const answer = await this.deps.fetchTicker(symbol, controller.signal);
      if (generation !== this.generation || symbol !== this.symbol) return;
      const quote = readTickerAnswer(answer, symbol);
      if (quote) this.deps.onQuote(quote);
      else console.warn('[AIVeru] 请求失败', 'ticker');
    } catch (error) {
      if (generation !== this.generation || symbol !== this.symbol || isAbortError(error)) return;
      const { code, message } = (error ?? {}) as { code?: unknown; message?: unknown };
      if (code === MARKET_INACTIVE) this.deps.onInactive(typeof message === 'string' ? message : '');
      else console.warn('[AIVeru] 请求失败', error);
    } finally {
      if (this.controller === controller) this.controller = null;
    }
  }

  start(): void {
    if (this.timer !== null) return;
    this.timer = setInterval(() => {
      if (!this.deps.liveFresh(this.symbol)) void this.fetch();
    }, TICKER_POLL_MS);
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  // Drops the running request and every answer still on its way.
  cancel(): void {
    this.generation += 1;
    this.controller?.abort();
    this.controller = null;
  }
}
