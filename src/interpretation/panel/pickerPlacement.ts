// Where the school list opens: under its button at the button's width, 80 to 320 px high as the
// room below allows (less 10 px), and kept 8 px inside the window.
export const PICKER_MAX_HEIGHT = 320;
export const PICKER_MIN_HEIGHT = 80;
const WINDOW_MARGIN = 8;
const BOTTOM_ROOM = 10;

export interface PickerPlacement {
  left: number;
  top: number;
  width: number;
  maxHeight: number;
}

export function pickerPlacement(
  button: { left: number; bottom: number; width: number },
  windowWidth: number,
  windowHeight: number,
): PickerPlacement {
  const width = Math.min(button.width, windowWidth - 2 * WINDOW_MARGIN);
  const left = Math.max(WINDOW_MARGIN, Math.min(button.left, windowWidth - WINDOW_MARGIN - width));
  const room = windowHeight - button.bottom - BOTTOM_ROOM;
  const maxHeight = Math.max(PICKER_MIN_HEIGHT, Math.min(PICKER_MAX_HEIGHT, room));
  const top = Math.max(WINDOW_MARGIN, Math.min(button.bottom, windowHeight - WINDOW_MARGIN - maxHeight));
  return { left, top, width, maxHeight };
}

// Arrow keys, Home and End among the enabled entries, wrapping; null for other keys.
export function pickerFocusAfter(key: string, index: number, enabled: readonly boolean[]): number | null {
  const count = enabled.length;
  if (!enabled.some(Boolean)) return null;
  const seek = (from: number, step: number) => {
    let next = from;
    for (let i = 0; i < count; i += 1) {
      next = (next + step + count) % count;
      if (enabled[next]) return next;
    }
    return index;
  };
  if (key === 'ArrowDown') return seek(index, 1);
  if (key === 'ArrowUp') return seek(index, -1);
  if (key === 'Home') return seek(-1, 1);
  if (key === 'End') return seek(count, -1);
  return null;
}
