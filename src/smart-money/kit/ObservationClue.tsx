// A clue as a card: coin, label, window, heading, summary and when its wallets last moved.
import type { JSX } from 'preact';
import { translate } from '../../core/language/language';
import { CoinIcon } from '../../market/symbols/CoinIcon';
import { clueLabel, clueSide, clueSummary, clueTitle } from './clueTexts';
import { formatAgo, formatLocalTime, fullTimeTitle, windowLabel } from './formatters';
import type { Clue } from './records';
import './smartKit.css';

// A divergence title is ours; any other title is the service's text, shown as received.
const titleText = (clue: Clue) => (clue.kind === 'divergence' ? translate(clueTitle(clue)) : clueTitle(clue));

interface Props {
  clue: Clue;
  now: number;
  compact?: boolean;
  onOpen(clue: Clue): void;
}

const symbolOf = (clue: Clue) => (typeof clue.symbol === 'string' ? clue.symbol : '');

export function ObservationClue({ clue, now, compact = false, onOpen }: Props): JSX.Element {
  const symbol = symbolOf(clue);
  return (
    <button
      type="button"
      class={compact ? 'sm-card sm-clue is-compact' : 'sm-card sm-clue'}
      data-key={`clue:${String(clue.id)}`}
      data-side={clueSide(clue)}
      onClick={() => onOpen(clue)}
    >
      <span class="sm-card-top">
        <CoinIcon symbol={`${symbol}USDT`} size={compact ? 22 : 28} />
        <strong class="sm-symbol">{symbol}</strong>
        <span class="sm-tag" data-side={clueSide(clue)}>
          {translate(clueLabel(clue))}
        </span>
        <span class="sm-muted">{translate(windowLabel(clue.window_min))}</span>
      </span>
      <span class="sm-card-title">{titleText(clue)}</span>
      <span class="sm-card-text">{translate(clueSummary(clue))}</span>
      <span class="sm-card-foot">
        <span title={translate(fullTimeTitle(clue.latest_at))}>
          {`${translate('最近动作 ')}${formatLocalTime(clue.latest_at)} · ${translate(formatAgo(clue.latest_at, now))}`}
        </span>
        <span class="sm-more">{translate('查看依据 ›')}</span>
      </span>
    </button>
  );
}
