import { describe, expect, it } from 'vitest';
import { readChartContext } from './restoredContext';

const view = {
  span: 120,
  fromTime: 1_700_000_000,
  toTime: 1_700_432_000,
  followLatest: false,
  rightOffset: -30,
  densityVersion: 2,
  priceMain: { manual: true, minValue: 41_000, maxValue: 43_500 },
  priceSubs: [null],
};

// What the screen hands the shell for a reload, as it comes back out of session storage.
const stored = (fields: Record<string, unknown>) =>
  JSON.parse(JSON.stringify({ tab: 'coin', scrollY: 0, ...fields })) as unknown;

describe('readChartContext', () => {
  it('brings back interval, indicators and view written for a reload', () => {
    const context = stored({ timeframe: '4h', indMain: 'BOLL', indSubs: ['MACD', 'RSI'], viewport: view });
    expect(readChartContext(context)).toEqual({
      interval: '4h',
      mainOverlay: 'BOLL',
      subPanes: ['MACD', 'RSI'],
      viewport: view,
    });
  });

  it.each<[string, unknown, object]>([
    ['the fresh-coin request of the shell changes nothing', { tab: 'overview' }, {}],
    ['no context', null, {}],
    ['a context that is not an object', 'reload', {}],
    ['an extra interval', { timeframe: '3d' }, { interval: '3d' }],
    ['an unknown interval', { timeframe: '2d' }, {}],
    ['an interval in the wrong case', { timeframe: '1H' }, {}],
    ['an overlay switched off stays off', { indMain: null }, { mainOverlay: null }],
    ['an unknown overlay falls back to the default', { indMain: 'KDJX' }, { mainOverlay: 'MA' }],
    ['all panes closed stays closed', { indSubs: [] }, { subPanes: [] }],
    [
      'unknown and repeated panes dropped',
      { indSubs: ['VOL', 'VOL', 'XYZ', 'KDJ'] },
      { subPanes: ['VOL', 'KDJ'] },
    ],
    ['a pane list that is not a list', { indSubs: 'VOL' }, {}],
    ['a view with a missing bound', { viewport: { ...view, toTime: undefined } }, {}],
    ['a view with a non-finite span', { viewport: { ...view, span: 'wide' } }, {}],
  ])('%s', (_name, context, expected) => {
    expect(
      readChartContext(
        context === null || typeof context !== 'object'
          ? context
          : stored(context as Record<string, unknown>),
      ),
    ).toEqual(expected);
  });
});
