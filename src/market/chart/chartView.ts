// What the chart tells its candle source about itself, handed to the source when it is made: the
// source reads these signals and the range; it holds no reference to the chart.
import type { ReadonlySignal } from '@preact/signals';

export interface LogicalRange {
  from: number;
  to: number;
}

export interface ChartView {
  // The screen shows the chart, and the window is not hidden.
  readonly active: ReadonlySignal<boolean>;
  readonly visible: ReadonlySignal<boolean>;
  // True while the chart moves its own view (fitting, restoring), when scrolling means nothing.
  readonly moving: ReadonlySignal<boolean>;
  // True while the indicators are being computed.
  readonly indicatorsBusy: ReadonlySignal<boolean>;
  // The visible logical range of the chart now.
  range(): LogicalRange | null;
}
