// The screen's own price axis: tick positions and texts per pane, and where the current-price
// marker sits. Pure functions of the pane's geometry so that the overlay only has to draw.
import { abbreviateAxisVolume, formatFixed, formatIndicatorValue, formatUpTo } from './numberText';
import { pricePrecision } from '../symbols/symbolRules';

export const MAIN_TICK_SPACING = 64;
export const PANE_TICK_SPACING = 26;
const MAX_TICKS = 16;
const EDGE_GAP = 5;

// The first of 1, 2, 2.5, 5, 10 times the power of ten below `f` that is at least `f`.
export function niceStep(f: number): number {
  if (!(f > 0) || !Number.isFinite(f)) return 0;
  const power = 10 ** Math.floor(Math.log10(f));
  for (const factor of [1, 2, 2.5, 5, 10]) if (factor * power >= f * (1 - 1e-12)) return factor * power;
  return 10 * power;
}

function roundSignificant(value: number): number {
  const rounded = Number(value.toPrecision(12));
  return rounded === 0 ? 0 : rounded;
}

export interface AxisTick {
  value: number;
  y: number;
}

// Ticks of a pane whose top pixel shows `top` and bottom pixel `bottom` (prices), `height` pixels.
export function axisTicks(
  top: number,
  bottom: number,
  height: number,
  spacing: number,
): { step: number; ticks: AxisTick[] } {
  const high = Math.max(top, bottom);
  const low = Math.min(top, bottom);
  const range = high - low;
  if (!(range > 0) || !(height > 0) || !Number.isFinite(range)) return { step: 0, ticks: [] };
  const step = niceStep(range / Math.max(2, Math.floor(height / spacing)));
  const ticks: AxisTick[] = [];
  const first = Math.ceil(low / step - 1e-9);
  for (let n = first; ticks.length < MAX_TICKS; n += 1) {
    const value = roundSignificant(n * step);
    if (value > high + step * 1e-9) break;
    const y = ((high - value) / range) * height;
    if (y < EDGE_GAP || y > height - EDGE_GAP) continue;
    ticks.push({ value, y });
  }
  return { step, ticks };
}

export type AxisKind = 'main' | 'macd' | 'volume' | 'other';

// A tick text (with `step`) or a cursor label (step undefined).
export function axisText(kind: AxisKind, value: number, step: number | undefined, precision: number): string {
  switch (kind) {
    case 'main':
      return formatFixed(value, precision);
    case 'macd':
      return formatIndicatorValue(value);
    case 'volume':
      return abbreviateAxisVolume(value);
    default: {
      const decimals =
        step !== undefined && step > 0
          ? Math.max(0, Math.min(12, -Math.floor(Math.log10(step))))
          : Math.max(2, pricePrecision(Math.abs(value)));
      return formatUpTo(value, decimals);
    }
  }
}

// Ticks too close to a label are hidden: the cursor label (15 px), the price marker (20 px, main).
export function visibleTicks(
  ticks: readonly AxisTick[],
  cursorY: number | null,
  markerY: number | null,
): AxisTick[] {
  return ticks.filter(
    (tick) =>
      (cursorY === null || Math.abs(tick.y - cursorY) > 15) &&
      (markerY === null || Math.abs(tick.y - markerY) > 20),
  );
}

// Where the current-price marker's right edge sits: left of the newest bar (10 px before it) when
// the bar is under the marker's usual place at the right edge, else at the right edge. The label is
// drawn from its right edge, so a label wider than measured grows to the left, never out of the
// pane; with the measured width it keeps 2 px from both sides.
export function markerRight(barX: number | null, paneWidth: number, labelWidth: number): number {
  const edge = paneWidth - 2;
  let x = edge;
  if (barX !== null && barX >= paneWidth - 2 - labelWidth - 10 && barX <= paneWidth + 4) x = barX - 10;
  return Math.max(Math.min(edge, 2 + labelWidth), Math.min(edge, x));
}

// Whether the marker's y lies far enough inside the pane to be shown.
export function markerShown(y: number | null, paneHeight: number): boolean {
  return y !== null && y > 8 && y < paneHeight - 8;
}

// The price-axis drag: centre ± half-range × e^(clamp(2·dy/h, −2, 2)).
export function stretchRange(
  range: { min: number; max: number },
  dy: number,
  paneHeight: number,
): { min: number; max: number } {
  const centre = (range.min + range.max) / 2;
  const half = (range.max - range.min) / 2;
  const power = Math.max(-2, Math.min(2, (2 * dy) / Math.max(1, paneHeight)));
  const scaled = half * Math.exp(power);
  return { min: centre - scaled, max: centre + scaled };
}
