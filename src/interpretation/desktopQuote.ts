// The coin screen tells the desktop shell every change of the quote it shows ("desktop-quote",
// {symbol, value}), so that the window's header can show the same price. The shown quote is
// recomputed every second (freshness is a matter of time), so a change means a different content,
// not a new object.
import { effect, type ReadonlySignal } from '@preact/signals';
import type { ChartQuote } from '../market/chart/quote';

export const DESKTOP_QUOTE_EVENT = 'desktop-quote';

export interface DesktopQuote {
  symbol: string;
  value: ChartQuote | null;
}

export function sameQuote(a: ChartQuote | null, b: ChartQuote | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => Object.is(a[key], b[key]));
}

// What to emit after `last` was emitted (undefined: nothing yet), or null when nothing changed.
export function desktopQuoteEvent(
  last: DesktopQuote | undefined,
  symbol: string,
  value: ChartQuote | null,
  desktop: boolean,
): DesktopQuote | null {
  if (!desktop) return null;
  if (last && last.symbol === symbol && sameQuote(last.value, value)) return null;
  return { symbol, value };
}

// Emits on `target()` (bubbling, so the shell may listen anywhere above the screen) until stopped.
export function emitDesktopQuotes(
  quote: ReadonlySignal<ChartQuote | null>,
  symbol: () => string,
  target: () => EventTarget | null,
  desktop: boolean,
): () => void {
  let last: DesktopQuote | undefined;
  return effect(() => {
    const next = desktopQuoteEvent(last, symbol(), quote.value, desktop);
    if (!next) return;
    const element = target();
    if (!element) return;
    last = next;
    element.dispatchEvent(
      new CustomEvent<DesktopQuote>(DESKTOP_QUOTE_EVENT, { detail: next, bubbles: true }),
    );
  });
}
