// Reads a view context the shell hands back (reload record, return point) into what the chart can
// take. Everything comes from storage or another screen, so each field is checked on its own and a
// malformed one counts as absent; absent fields leave the chart as it is.
import { isInterval } from '../core/candles/intervals';
import { cleanSavedVeru, type SavedVeru } from '../market/chart/savedViews';
import {
  cleanMainOverlay,
  cleanSubPanes,
  type MainOverlay,
  type SubPane,
} from '../market/indicators/indicatorChoice';

export interface ChartContext {
  interval?: string;
  mainOverlay?: MainOverlay | null;
  subPanes?: SubPane[];
  viewport?: SavedVeru;
}

export function readChartContext(context: unknown): ChartContext {
  if (!context || typeof context !== 'object') return {};
  const record = context as Record<string, unknown>;
  const read: ChartContext = {};
  if (isInterval(record.timeframe)) read.interval = record.timeframe;
  if ('indMain' in record) read.mainOverlay = cleanMainOverlay(record.indMain);
  if (Array.isArray(record.indSubs)) read.subPanes = cleanSubPanes(record.indSubs);
  const viewport = cleanSavedVeru(record.viewport);
  if (viewport) read.viewport = viewport;
  return read;
}
