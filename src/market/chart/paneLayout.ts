// Heights of the indicator panes under the main pane on the desktop layout: a share of the chart
// area, capped lower the more panes there are, never below a readable strip.
const MIN_PANE_HEIGHT = 32;
const MAX_PANE_HEIGHT = [64, 58, 54];
const AREA_SHARE = 0.3;

export function indicatorPaneHeight(areaHeight: number, paneCount: number): number {
  if (paneCount <= 0) return 0;
  const cap = MAX_PANE_HEIGHT[Math.min(paneCount, MAX_PANE_HEIGHT.length) - 1] as number;
  const share = Math.floor((Math.max(0, areaHeight) * AREA_SHARE) / paneCount);
  return Math.max(MIN_PANE_HEIGHT, Math.min(cap, share));
}
