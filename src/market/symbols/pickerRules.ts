// The symbol picker's search and placement rules, kept apart from the components so each rule can
// be checked on its own.

export const PICKER_PAGE = 80;

export interface PickerItem {
  symbol: string;
  name?: string;
  // The line under the name in the dialog form (the symbol when left out).
  meta?: string;
}

// "btc/usdt", "BTC-USDT" and "btc usdt" all read as BTCUSDT.
export function normaliseSearch(text: string): string {
  return text
    .trim()
    .toUpperCase()
    .replace(/[\s/：:_-]+/g, '');
}

export function filterPickerItems<T extends PickerItem>(items: readonly T[], query: string): T[] {
  const needle = normaliseSearch(query);
  if (needle === '') return [...items];
  return items.filter(
    (item) =>
      normaliseSearch(item.symbol).includes(needle) ||
      (item.name !== undefined && normaliseSearch(item.name).includes(needle)),
  );
}

export interface Box {
  top: number;
  bottom: number;
  left: number;
}

export interface Placement {
  left: number;
  top: number;
  width: number;
  height: number;
  above: boolean;
}

const EDGE = 12;
const GAP = 6;

function clampLeft(left: number, width: number, viewportWidth: number): number {
  return Math.max(EDGE, Math.min(left, viewportWidth - width - EDGE));
}

// The menu form under (or over) its trigger.
export function menuPlacement(trigger: Box, viewportWidth: number, viewportHeight: number): Placement {
  const width = Math.min(360, viewportWidth - 2 * EDGE);
  const spaceAbove = Math.max(0, trigger.top - GAP - EDGE);
  const spaceBelow = Math.max(0, viewportHeight - trigger.bottom - GAP - EDGE);
  const above = !(spaceBelow >= Math.min(320, spaceAbove));
  // Never taller than the side it opens on, so the panel never leaves the window.
  const height = Math.min(440, Math.max(spaceAbove, spaceBelow), above ? spaceAbove : spaceBelow);
  const top = above ? trigger.top - GAP - height : trigger.bottom + GAP;
  return { left: clampLeft(trigger.left, width, viewportWidth), top, width, height, above };
}

// The dialog form: centred, or on a wide screen next to its anchor.
export function dialogPlacement(
  viewportWidth: number,
  viewportHeight: number,
  compact: boolean,
  anchor?: Box,
): Placement {
  const margin = Math.min(12, viewportWidth / 8, viewportHeight / 8);
  const width = Math.min(compact ? 440 : 380, viewportWidth - 2 * margin);
  const height = Math.min(compact ? 580 : 460, viewportHeight - 2 * margin);
  const centred: Placement = {
    left: (viewportWidth - width) / 2,
    top: (viewportHeight - height) / 2,
    width,
    height,
    above: false,
  };
  if (compact || !anchor) return centred;
  const spaceBelow = viewportHeight - anchor.bottom - GAP - margin;
  const spaceAbove = anchor.top - GAP - margin;
  const above = spaceBelow < spaceAbove;
  let limited = Math.min(height, Math.max(spaceAbove, spaceBelow));
  if (limited < 180) limited = Math.min(460, viewportHeight - 2 * margin);
  const top = above ? Math.max(margin, anchor.top - GAP - limited) : anchor.bottom + GAP;
  return { left: clampLeft(anchor.left, width, viewportWidth), top, width, height: limited, above };
}

export function isCompactScreen(): boolean {
  const coarse = typeof window.matchMedia === 'function' && window.matchMedia('(pointer: coarse)').matches;
  return window.innerWidth <= 640 || coarse;
}
