// One action of the feed: who acted (named when the identity holds), what and how much, where, and
// how it was observed. The card opens the wallet; the symbol opens the coin.
import type { JSX } from 'preact';
import { translate } from '../core/language/language';
import {
  WalletIdentityBadge,
  actorName,
  formatAgo,
  formatFeedUsd,
  formatLocalTime,
  fullTimeTitle,
  isValidIdentity,
  platformLabel,
  type WalletAction,
} from './kit';
import type { WalletTarget } from './kit/NamedWalletAction';

interface Props {
  action: WalletAction;
  now: number;
  active: boolean;
  onOpenWallet(target: WalletTarget): void;
  onGoCoin(symbol: string): void;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

export function FeedActionCard({ action, now, active, onOpenWallet, onGoCoin }: Props): JSX.Element {
  const open = () =>
    onOpenWallet({ address: text(action.address), platform: text(action.platform) || 'hyperliquid' });
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget || event.key !== 'Enter') return;
    event.preventDefault();
    open();
  };
  const snapshot = action.evidence_type === 'snapshot';
  const named = isValidIdentity(action.identity, now);
  const symbol = text(action.symbol);
  const polled = action.last_poll_at !== undefined && action.last_poll_at !== null;
  return (
    <div
      role="button"
      tabIndex={0}
      class="sm-card sm-action"
      data-key={`action:${String(action.id)}`}
      data-side={text(action.side)}
      onClick={open}
      onKeyDown={onKeyDown}
    >
      <span class="sm-card-top">
        <strong class={named ? 'sm-actor is-named' : 'sm-actor'} title={text(action.address)}>
          {actorName(action, now)}
        </strong>
        {action.observation_only === true && <span class="sm-tag">{translate('观察地址')}</span>}
        <span class="sm-tag">{translate(action.history_verified === true ? '历史完整' : '历史不足')}</span>
        <span class="sm-muted" title={translate(fullTimeTitle(action.ended_at))}>
          {translate(formatAgo(action.ended_at, now))}
        </span>
      </span>
      <WalletIdentityBadge identity={action.identity} active={active} />
      <span class="sm-card-line">
        <span class="sm-side" data-side={text(action.side)}>
          {`${text(action.action_text)} `}
          <button
            type="button"
            class="sm-link-button"
            onClick={(event) => {
              event.stopPropagation();
              onGoCoin(symbol);
            }}
          >
            {`${symbol} ↗`}
          </button>
        </span>
        <strong>{formatFeedUsd(action.amount_usd)}</strong>
      </span>
      <span class="sm-card-line sm-muted">
        <span>
          {`${translate(platformLabel(action.platform) ?? text(action.platform))} · ${translate('动作后仓位')} ${formatFeedUsd(action.pos_after_usd)}`}
        </span>
        <span>{`${translate(snapshot ? '估算变化' : '成交额')} ›`}</span>
      </span>
      <span class="sm-card-foot">
        <span>
          {`${translate(snapshot ? '观察' : '发生')} ${formatLocalTime(action.ended_at)}`}
          {polled &&
            ` · ${translate(snapshot ? '持仓采集' : '成交采集')} ${formatLocalTime(action.last_poll_at)}`}
        </span>
      </span>
    </div>
  );
}
