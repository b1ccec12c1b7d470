// A finger on the price axis (the rightmost strip of the main pane) may mean a vertical stretch of
// the price range or an ordinary pan of the chart. It becomes a stretch only when, soon after the
// touch, it moves clearly upwards or downwards; anything else is left to the chart.

export const AXIS_TOUCH_WINDOW_MS = 240;
export const AXIS_TOUCH_MIN_PX = 5;
const VERTICAL_BIAS = 1.2;

export type AxisTouchDecision = 'wait' | 'stretch' | 'chart';

// dx, dy: movement since the touch; elapsed: ms since the touch; fingers: touches on the screen.
export function decideAxisTouch(
  dx: number,
  dy: number,
  elapsedMs: number,
  fingers: number,
): AxisTouchDecision {
  if (fingers > 1) return 'chart';
  const across = Math.abs(dx);
  const along = Math.abs(dy);
  if (across > Math.max(AXIS_TOUCH_MIN_PX, along)) return 'chart';
  if (elapsedMs > AXIS_TOUCH_WINDOW_MS) return 'chart';
  if (along >= AXIS_TOUCH_MIN_PX && along >= VERTICAL_BIAS * across) return 'stretch';
  return 'wait';
}

export interface AxisTouchHandlers {
  inGrip(clientX: number): boolean;
  // Starts a stretch from the range shown now; false when there is none to stretch.
  begin(): boolean;
  stretch(dy: number): void;
  end(): void;
  now(): number;
}

// Listens in the capture phase on the pane's element, so that the moves of a stretch never reach
// the chart below (which would pan), while an undecided or handed-back touch reaches it unchanged.
export function attachAxisTouch(element: HTMLElement, handlers: AxisTouchHandlers): () => void {
  let touch: { id: number; x: number; y: number; at: number; stretching: boolean } | null = null;

  const drop = () => {
    if (touch?.stretching) handlers.end();
    touch = null;
  };
  const start = (event: TouchEvent) => {
    if (event.touches.length > 1) {
      // A second finger cancels the gesture; the chart takes the pinch.
      drop();
      return;
    }
    const first = event.changedTouches[0];
    if (!first || !handlers.inGrip(first.clientX)) return;
    touch = {
      id: first.identifier,
      x: first.clientX,
      y: first.clientY,
      at: handlers.now(),
      stretching: false,
    };
  };
  const move = (event: TouchEvent) => {
    if (!touch) return;
    const finger = [...event.touches].find((item) => item.identifier === touch?.id);
    if (!finger || event.touches.length > 1) {
      drop();
      return;
    }
    const dy = finger.clientY - touch.y;
    if (!touch.stretching) {
      const decision = decideAxisTouch(finger.clientX - touch.x, dy, handlers.now() - touch.at, 1);
      if (decision === 'wait') return;
      if (decision === 'chart' || !handlers.begin()) {
        touch = null;
        return;
      }
      touch.stretching = true;
    }
    event.preventDefault();
    event.stopPropagation();
    handlers.stretch(dy);
  };
  const finish = (event: TouchEvent) => {
    if (!touch) return;
    if (![...event.changedTouches].some((item) => item.identifier === touch?.id)) return;
    if (touch.stretching) event.stopPropagation();
    drop();
  };
  const options = { capture: true, passive: false } as const;
  element.addEventListener('touchstart', start, options);
  element.addEventListener('touchmove', move, options);
  element.addEventListener('touchend', finish, options);
  element.addEventListener('touchcancel', finish, options);
  return () => {
    drop();
    element.removeEventListener('touchstart', start, options);
    element.removeEventListener('touchmove', move, options);
    element.removeEventListener('touchend', finish, options);
    element.removeEventListener('touchcancel', finish, options);
  };
}
