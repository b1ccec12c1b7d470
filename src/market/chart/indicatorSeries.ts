// Which chart series show which indicator output, with their colours. The overlay lines share the
// candles' price format; pane series are drawn each in its own pane, in the order of the choice.
import type { IndicatorCache, Series } from '../indicators/indicatorCache';
import type { MainOverlay, SubPane } from '../indicators/indicatorChoice';

export const UP_COLOUR = '#2EBD85';
export const DOWN_COLOUR = '#F6465D';

export type SeriesFormat = 'price' | 'volume' | 'adaptive' | 'plain';

export interface SeriesDef {
  id: string;
  colour: string;
  histogram?: boolean;
  format: SeriesFormat;
  pick(cache: IndicatorCache): Series | undefined;
}

const line = (
  id: string,
  colour: string,
  pick: SeriesDef['pick'],
  format: SeriesFormat = 'plain',
): SeriesDef => ({
  id,
  colour,
  format,
  pick,
});

export const OVERLAY_SERIES: Record<MainOverlay, readonly SeriesDef[]> = {
  MA: ['#F0B90B', '#9B7BC2', '#5DBDCB'].map((colour, i) =>
    line(`ma${i + 1}`, colour, (cache) => cache.ma?.[i], 'price'),
  ),
  EMA: ['#5DBDCB', '#4E64DA', '#F08C28'].map((colour, i) =>
    line(`ema${i + 1}`, colour, (cache) => cache.em?.[i], 'price'),
  ),
  BOLL: [
    line('bollMid', '#F0B90B', (cache) => cache.b?.mid, 'price'),
    line('bollUp', '#E56FA7', (cache) => cache.b?.upper, 'price'),
    line('bollLow', '#9B7BC2', (cache) => cache.b?.lower, 'price'),
  ],
};

// The first series of each pane is the one the crosshair and the cursor label follow. "vol" is the
// candles' own volume, not an engine output.
export const PANE_SERIES: Record<SubPane, readonly SeriesDef[]> = {
  VOL: [
    { id: 'vol', colour: UP_COLOUR, histogram: true, format: 'volume', pick: () => undefined },
    line('volMa1', '#F0B90B', (cache) => cache.vma?.[0], 'volume'),
    line('volMa2', '#9B7BC2', (cache) => cache.vma?.[1], 'volume'),
  ],
  RSI: ['#F0B90B', '#E56FA7', '#9B7BC2'].map((colour, i) =>
    line(`rsi${i + 1}`, colour, (cache) => cache.rs?.[i]),
  ),
  MACD: [
    line('dif', '#F0B90B', (cache) => cache.m?.dif, 'adaptive'),
    line('dea', '#9B7BC2', (cache) => cache.m?.dea, 'adaptive'),
    {
      id: 'macdHist',
      colour: UP_COLOUR,
      histogram: true,
      format: 'adaptive',
      pick: (cache) => cache.m?.hist,
    },
  ],
  KDJ: [
    line('kdjK', '#F0B90B', (cache) => cache.kj?.k),
    line('kdjD', '#E56FA7', (cache) => cache.kj?.d),
    line('kdjJ', '#9B7BC2', (cache) => cache.kj?.j),
  ],
  WR: [line('wr', '#9C27B0', (cache) => cache.w)],
  CCI: [line('cci', '#00ACC1', (cache) => cache.cc)],
  ATR: [line('atr', '#b18b31', (cache) => cache.atr, 'adaptive')],
  OBV: [line('obv', '#308a76', (cache) => cache.obv, 'volume')],
  MFI: [line('mfi', '#8663b8', (cache) => cache.mfi)],
  ROC: [line('roc', '#378fac', (cache) => cache.roc)],
};

// How a pane's axis texts are written.
export function paneAxisKind(pane: SubPane): 'volume' | 'macd' | 'other' {
  if (pane === 'VOL' || pane === 'OBV') return 'volume';
  return pane === 'MACD' ? 'macd' : 'other';
}
