// The long names of the intervals in the more-intervals menu.
import type { Interval } from '../../core/candles/intervals';

export const LONG_INTERVAL_LABELS: Record<Interval, string> = {
  '1m': '1分钟',
  '3m': '3分钟',
  '5m': '5分钟',
  '15m': '15分钟',
  '30m': '30分钟',
  '1h': '1小时',
  '2h': '2小时',
  '4h': '4小时',
  '6h': '6小时',
  '8h': '8小时',
  '12h': '12小时',
  '1d': '1天',
  '3d': '3天',
  '1w': '1周',
};

// Where the menu goes: below the trigger when it fits (6 px gap, 12 px margin), else above.
export function popoverPlacement(
  trigger: { left: number; top: number; bottom: number },
  menuHeight: number,
  windowWidth: number,
  windowHeight: number,
): { left: number; top: number; width: number; maxHeight: number } {
  const width = Math.min(280, windowWidth - 24);
  const left = Math.max(12, Math.min(trigger.left, windowWidth - 12 - width));
  const below = trigger.bottom + 6;
  const fitsBelow = below + menuHeight <= windowHeight - 12;
  const roomAbove = trigger.top - 6 - 12;
  if (fitsBelow || roomAbove < windowHeight - 12 - below)
    return { left, top: below, width, maxHeight: Math.max(0, windowHeight - 12 - below) };
  const height = Math.min(menuHeight, roomAbove);
  return { left, top: trigger.top - 6 - height, width, maxHeight: roomAbove };
}

// Keyboard moves in the menu: left/right by one, up/down by three, Home and End to the ends.
export function menuFocusAfter(key: string, index: number, count: number): number | null {
  const clamp = (value: number) => Math.max(0, Math.min(count - 1, value));
  switch (key) {
    case 'ArrowLeft':
      return clamp(index - 1);
    case 'ArrowRight':
      return clamp(index + 1);
    case 'ArrowUp':
      return clamp(index - 3);
    case 'ArrowDown':
      return clamp(index + 3);
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}
