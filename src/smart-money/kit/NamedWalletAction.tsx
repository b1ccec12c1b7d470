// An action of a named wallet as a card that opens the wallet (press, Enter or Space).
import type { JSX } from 'preact';
import { translate } from '../../core/language/language';
import { CoinIcon } from '../../market/symbols/CoinIcon';
import { platformLabel, shortAddress } from './addresses';
import { actorName } from './clueTexts';
import { formatAgo, formatLocalTime, formatUsdCn, fullTimeTitle } from './formatters';
import type { NamedAction } from './records';
import { WalletIdentityBadge } from './WalletIdentityBadge';
import './smartKit.css';

export interface WalletTarget {
  address: string;
  platform: string;
}

interface Props {
  action: NamedAction;
  now: number;
  active: boolean;
  onOpen(target: WalletTarget): void;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

export function NamedWalletAction({ action, now, active, onOpen }: Props): JSX.Element {
  const symbol = text(action.symbol);
  const open = () =>
    onOpen({ address: text(action.address), platform: text(action.platform) || 'hyperliquid' });
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    open();
  };
  const snapshot = action.evidence_type === 'snapshot';
  return (
    <div
      role="button"
      tabIndex={0}
      class="sm-card sm-named"
      data-key={`named-action:${String(action.id)}`}
      data-side={text(action.side)}
      onClick={open}
      onKeyDown={onKeyDown}
    >
      <span class="sm-card-top">
        <CoinIcon symbol={`${symbol}USDT`} size={22} />
        <strong class="sm-actor">{actorName(action, now)}</strong>
        <span class="sm-muted" title={translate(fullTimeTitle(action.ended_at))}>
          {translate(formatAgo(action.ended_at, now))}
        </span>
      </span>
      <span class="sm-card-line">
        <span class="sm-side" data-side={text(action.side)}>{`${text(action.action_text)} ${symbol}`}</span>
        <strong>{translate(formatUsdCn(action.amount_usd))}</strong>
      </span>
      <span class="sm-card-line">
        <WalletIdentityBadge identity={action.identity} active={active} labelOnly />
        <span class="sm-muted">
          {`${translate(platformLabel(action.platform) ?? text(action.platform))} · ${shortAddress(action.address)}`}
        </span>
      </span>
      <span class="sm-card-foot">
        <span>{`${translate(snapshot ? '观察' : '发生')} ${formatLocalTime(action.ended_at)}`}</span>
        <span class="sm-more">{translate('查看动作 ›')}</span>
      </span>
    </div>
  );
}
