// The featured carousel's rules as plain functions: where the current slide goes when the items
// change, when it may move on by itself, and how long a move holds it.
export const TICK_MS = 1_000;
export const AUTO_HOLD_MS = 12_000; // after an automatic move, and after creation
export const USER_HOLD_MS = 20_000; // after the user touched it (or the owner paused it)
export const SETTLE_MS = 90;
export const BOTTOM_MARGIN_PX = 70;
export const MAX_TICK_CONTRACTS = 12;

// The slide that follows the item it showed (by id); when that item is gone, the same position
// within the new bounds.
export function followIndex(
  before: readonly { id: string }[],
  after: readonly { id: string }[],
  index: number,
): number {
  if (after.length === 0) return 0;
  const shown = before[index]?.id;
  const found = shown === undefined ? -1 : after.findIndex((item) => item.id === shown);
  if (found >= 0) return found;
  return Math.min(Math.max(0, index), after.length - 1);
}

export function cyclicIndex(index: number, count: number): number {
  return count > 0 ? ((index % count) + count) % count : 0;
}

export interface AdvanceGates {
  active: boolean;
  visible: boolean; // the page
  dialogOpen: boolean;
  hovered: boolean; // only counted on devices that hover
  focusInside: boolean;
  count: number;
  reducedMotion: boolean;
  now: number;
  holdUntil: number;
  cardTop: number;
  cardBottom: number;
  headerBottom: number;
  windowHeight: number;
}

export function mayAdvance(gates: AdvanceGates): boolean {
  return (
    gates.active &&
    gates.visible &&
    !gates.dialogOpen &&
    !gates.hovered &&
    !gates.focusInside &&
    gates.count >= 2 &&
    !gates.reducedMotion &&
    gates.now >= gates.holdUntil &&
    gates.cardTop >= gates.headerBottom &&
    gates.cardBottom <= gates.windowHeight - BOTTOM_MARGIN_PX
  );
}

// The contracts whose live change the slides show: each item's coins but the stablecoins, at most 12.
export function tickContracts(coinLists: readonly (readonly string[])[]): string[] {
  const symbols: string[] = [];
  for (const coins of coinLists) {
    for (const coin of coins) {
      if (coin === 'USDT' || coin === 'USDC') continue;
      const symbol = `${coin}USDT`;
      if (!symbols.includes(symbol)) symbols.push(symbol);
      if (symbols.length === MAX_TICK_CONTRACTS) return symbols;
    }
  }
  return symbols;
}

// The first coin of an article that is not a stablecoin.
export function leadCoin(coins: readonly string[] | undefined): string | null {
  return coins?.find((coin) => coin !== 'USDT' && coin !== 'USDC') ?? null;
}
