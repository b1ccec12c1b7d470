// The followed wallets: unread counts, each wallet's latest action, unfollowing, and the slot of
// each wallet's alert settings.
import type { JSX } from 'preact';
import { translate } from '../core/language/language';
import {
  WalletIdentityBadge,
  formatAgo,
  formatFeedUsd,
  platformLabel,
  shortAddress,
  type WalletFollow,
} from './kit';
import type { WalletTarget } from './kit/NamedWalletAction';
import type { FollowsView } from './useFollows';

interface Props {
  view: FollowsView;
  now: number;
  active: boolean;
  onRefresh(): void;
  onDiscover(): void;
  onUnfollow(follow: WalletFollow): void;
  // The wallet's alert settings sheet; the button stays disabled until one is given.
  onAlerts?(follow: WalletFollow): void;
  onOpenWallet(target: WalletTarget): void;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const unreadOf = (follow: WalletFollow) =>
  typeof follow.unread === 'number' && follow.unread > 0 ? follow.unread : 0;

export function unreadTotal(list: readonly WalletFollow[]): number {
  return list.reduce((sum, follow) => sum + unreadOf(follow), 0);
}

function FollowCard({ follow, ...props }: { follow: WalletFollow } & Props): JSX.Element {
  const wallet = follow.wallet ?? {};
  const latest = follow.latest_action;
  const unread = unreadOf(follow);
  const open = () =>
    props.onOpenWallet({ address: text(wallet.address), platform: text(wallet.platform) || 'hyperliquid' });
  return (
    <li class="sm-card sm-follow" data-key={`follow:${String(follow.id)}`}>
      <span class="sm-card-top">
        <strong class="sm-mono">{shortAddress(wallet.address)}</strong>
        <span class={unread > 0 ? 'sm-tag is-unread' : 'sm-tag'}>
          {unread > 0 ? `${unread} ${translate('条新动作')}` : translate('已读')}
        </span>
        <button
          type="button"
          class="sm-link-button"
          disabled={props.view.busy}
          onClick={() => props.onUnfollow(follow)}
        >
          {translate('取消关注')}
        </button>
      </span>
      <span class="sm-card-line">
        <WalletIdentityBadge identity={wallet.identity} active={props.active} />
        <span class="sm-muted">{translate(platformLabel(wallet.platform) ?? text(wallet.platform))}</span>
      </span>
      {latest ? (
        <>
          <span class="sm-card-line">
            <span
              class="sm-side"
              data-side={text(latest.side)}
            >{`${text(latest.action_text)} ${text(latest.symbol)}`}</span>
            <strong>{formatFeedUsd(latest.amount_usd)}</strong>
          </span>
          <span class="sm-muted">
            {`${translate('仓位')} ${formatFeedUsd(latest.pos_before_usd)} → ${formatFeedUsd(latest.pos_after_usd)} · ${translate(formatAgo(latest.ended_at, props.now))}`}
          </span>
        </>
      ) : (
        <>
          <span class="sm-muted">{translate('等待采集首个符合条件的动作')}</span>
          <span class="sm-muted">{translate('已关注，公开采集正在进行')}</span>
        </>
      )}
      <span class="sm-card-foot">
        <button
          type="button"
          class="sm-link-button"
          disabled={!props.onAlerts}
          onClick={() => props.onAlerts?.(follow)}
        >
          {`${translate(follow.in_app_enabled === false ? '已关闭 App 内提醒' : '重要动作提醒')} ⚙`}
        </button>
        <button type="button" class="sm-link-button" onClick={open}>
          {translate('查看更新 ›')}
        </button>
      </span>
    </li>
  );
}

export function FollowPanel(props: Props): JSX.Element {
  const { view } = props;
  const total = unreadTotal(view.list);
  return (
    <section class="sm-panel sm-follows" aria-label={translate('我的关注')}>
      <header class="sm-panel-head">
        <h3>{`${translate('已关注')} ${view.list.length} ${translate('个钱包')}`}</h3>
        <button type="button" class="sm-chip" onClick={props.onRefresh}>
          {translate('刷新')}
        </button>
      </header>
      {view.failed && (
        <p class="sm-banner" role="status">
          {translate('关注更新失败 ')}
          <button type="button" class="sm-link-button" onClick={props.onRefresh}>
            {translate('重试')}
          </button>
        </p>
      )}
      {view.list.length === 0 && view.loaded ? (
        <div class="sm-empty">
          <strong>{translate('关注你想持续观察的钱包')}</strong>
          <p>{translate('从动态或钱包榜进入详情，也可搜索地址。')}</p>
          <button type="button" class="qv-button" onClick={props.onDiscover}>
            {translate('发现钱包')}
          </button>
        </div>
      ) : (
        <p class="sm-caption">
          {total > 0
            ? `${total} ${translate('条重要动作未读，点击查看对应地址。')}`
            : translate('暂无新的重要变化，持续跟踪已关注地址。')}
        </p>
      )}
      <ul class="sm-follow-list">
        {view.list.map((follow) => (
          <FollowCard key={String(follow.id)} follow={follow} {...props} />
        ))}
      </ul>
    </section>
  );
}
