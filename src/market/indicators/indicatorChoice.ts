// Which indicators a chart shows: one overlay over the candles (or none) and up to three panes below.

export const MAIN_OVERLAYS = ['MA', 'EMA', 'BOLL'] as const;
export type MainOverlay = (typeof MAIN_OVERLAYS)[number];

export const SUB_PANES = ['VOL', 'RSI', 'MACD', 'KDJ', 'WR', 'CCI', 'ATR', 'OBV', 'MFI', 'ROC'] as const;
export type SubPane = (typeof SUB_PANES)[number];

export const MAX_SUB_PANES = 3;
export const DEFAULT_MAIN: MainOverlay = 'MA';
export const DEFAULT_SUB: readonly SubPane[] = ['VOL'];

// Shown (through translate) when a fourth pane is asked for.
export const SUB_PANE_LIMIT_TEXT = '最多显示3个副图，请先关闭一个';

export interface IndicatorChoice {
  main: MainOverlay | null;
  sub: SubPane[];
}

export function isMainOverlay(value: unknown): value is MainOverlay {
  return typeof value === 'string' && (MAIN_OVERLAYS as readonly string[]).includes(value);
}

export function isSubPane(value: unknown): value is SubPane {
  return typeof value === 'string' && (SUB_PANES as readonly string[]).includes(value);
}

// A restored overlay: null stays "none", anything unknown or missing gives the default.
export function cleanMainOverlay(value: unknown): MainOverlay | null {
  if (value === null) return null;
  return isMainOverlay(value) ? value : DEFAULT_MAIN;
}

// A restored pane list: unknown names and repeats are dropped and the first three kept; a missing
// list gives the default.
export function cleanSubPanes(value: unknown): SubPane[] {
  if (!Array.isArray(value)) return [...DEFAULT_SUB];
  const panes: SubPane[] = [];
  for (const name of value as unknown[]) {
    if (isSubPane(name) && !panes.includes(name) && panes.length < MAX_SUB_PANES) panes.push(name);
  }
  return panes;
}

// Pressing an overlay: the one that is on goes off, another replaces it.
export function toggleMainOverlay(current: MainOverlay | null, pressed: MainOverlay): MainOverlay | null {
  return current === pressed ? null : pressed;
}

export interface SubToggle {
  refused: boolean;
  sub: SubPane[];
}

// Pressing a pane: it is removed when shown, else added at the end; a fourth is refused and the list
// stays as it was.
export function toggleSubPane(current: readonly SubPane[], pressed: SubPane): SubToggle {
  if (current.includes(pressed)) return { refused: false, sub: current.filter((name) => name !== pressed) };
  if (current.length >= MAX_SUB_PANES) return { refused: true, sub: [...current] };
  return { refused: false, sub: [...current, pressed] };
}
