// The price-axis stretch: pressing in the rightmost strip of the main pane and moving up or down
// stretches the price range from what was shown at the press; a double click there resets the scale.
// Mouse and pen stretch at once; fingers go through `attachAxisTouch`, which tells a stretch from a pan.
import { attachAxisTouch } from './axisTouch';
import type { ChartPanes, PriceRange } from './chartPanes';
import { stretchRange } from './priceAxis';

const AXIS_GRIP_PX = 64;

export interface AxisStretchHost {
  panes(): ChartPanes | null;
  // After every stretch step (the overlay's labels follow).
  stretched(): void;
  resetScale(): void;
}

export class AxisStretch {
  private drag: { range: PriceRange; height: number } | null = null;

  constructor(
    private readonly main: HTMLElement,
    private readonly host: AxisStretchHost,
  ) {}

  // Listens on the main pane; answers the stop.
  attach(): () => void {
    const main = this.main;
    const grip = (event: PointerEvent) => this.press(event);
    const dbl = (event: MouseEvent) => {
      if (this.inGrip(event.clientX)) this.host.resetScale();
    };
    main.addEventListener('pointerdown', grip, { capture: true });
    main.addEventListener('dblclick', dbl, { capture: true });
    const stopTouch = attachAxisTouch(main, {
      inGrip: (x) => this.inGrip(x),
      begin: () => this.begin(),
      stretch: (dy) => this.stretchBy(dy),
      end: () => this.end(),
      now: () => performance.now(),
    });
    return () => {
      main.removeEventListener('pointerdown', grip, { capture: true });
      main.removeEventListener('dblclick', dbl, { capture: true });
      stopTouch();
    };
  }

  // Forgets a stretch under way (the chart paused).
  end(): void {
    this.drag = null;
  }

  private inGrip(clientX: number): boolean {
    const box = this.main.getBoundingClientRect();
    return clientX >= box.right - AXIS_GRIP_PX && clientX <= box.right;
  }

  // A stretch starts from the price range shown at the press.
  private begin(): boolean {
    const panes = this.host.panes();
    if (!panes) return false;
    const height = this.main.clientHeight;
    const range = panes.visiblePrices(height);
    if (!range) return false;
    this.drag = { range, height };
    return true;
  }

  private stretchBy(dy: number): void {
    const panes = this.host.panes();
    if (!this.drag || !panes) return;
    panes.setManualRange(stretchRange(this.drag.range, dy, this.drag.height));
    this.host.stretched();
  }

  // Mouse and pen: a press in the axis strip stretches at once.
  private press(event: PointerEvent): void {
    if (event.pointerType === 'touch' || event.button !== 0 || !this.inGrip(event.clientX)) return;
    if (!this.begin()) return;
    event.preventDefault();
    event.stopPropagation();
    const startY = event.clientY;
    const move = (next: PointerEvent) => this.stretchBy(next.clientY - startY);
    const end = () => {
      this.end();
      window.removeEventListener('pointermove', move, true);
      window.removeEventListener('pointerup', end, true);
      window.removeEventListener('pointercancel', end, true);
    };
    window.addEventListener('pointermove', move, true);
    window.addEventListener('pointerup', end, true);
    window.addEventListener('pointercancel', end, true);
  }
}
