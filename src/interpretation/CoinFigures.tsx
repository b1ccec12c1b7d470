// The figures under the price in the coin-detail header: turnover, open interest and funding rate,
// each with its source and time, or "更新延迟" while it is not ready. The funds record arrives with
// the funds panel; until then its two figures stay delayed.
import type { JSX } from 'preact';
import { translate } from '../core/language/language';
import type { ChartQuote } from '../market/chart/quote';
import { coinFigures } from './coinFigures';
import type { FundsRecord } from './fundsRecord';

interface Props {
  symbol: string;
  quote: ChartQuote | null;
  funds?: FundsRecord | null;
  // The clock the figures are aged by (the chart's second tick re-renders them).
  now: number;
}

export function CoinFigures({ symbol, quote, funds, now }: Props): JSX.Element {
  return (
    <dl class="coin-screen-figures" data-coin-figures>
      {coinFigures(symbol, quote, funds, now).map((figure) => (
        <div key={figure.id} class="coin-screen-figure" data-figure={figure.id}>
          <dt>{translate(figure.label)}</dt>
          <dd>{translate(figure.value)}</dd>
          <dd class={figure.detail ? 'coin-screen-figure-detail' : 'coin-screen-figure-detail is-delayed'}>
            {figure.detail
              ? `${translate(figure.detail.source)} · ${figure.detail.time}`
              : translate('更新延迟')}
          </dd>
        </div>
      ))}
    </dl>
  );
}
