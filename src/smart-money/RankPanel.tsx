// The wallet leaderboard: verified history or observed positions, its window, coin and venue, and
// a follow button per wallet. Wide windows show a table, narrow ones cards with the same figures.
import type { JSX } from 'preact';
import { useState } from 'preact/hooks';
import { translate } from '../core/language/language';
import { SymbolPickerDialog } from '../market/symbols/SymbolPicker';
import {
  PLATFORM_LABELS,
  WalletIdentityBadge,
  actorName,
  formatFeedUsd,
  formatLocalTime,
  platformLabel,
  type LeaderboardRow,
  type RankTab,
} from './kit';
import type { WalletTarget } from './kit/NamedWalletAction';
import type { RankQuery, RankView } from './useRank';

interface Props {
  view: RankView;
  query: RankQuery;
  now: number;
  active: boolean;
  busy: boolean;
  isFollowed(row: LeaderboardRow): boolean;
  onQuery(patch: Partial<RankQuery>): void;
  onRefresh(): void;
  onMore(): void;
  onFollow(row: LeaderboardRow): void;
  onOpenWallet(target: WalletTarget): void;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const winRate = (value: unknown) => (typeof value === 'number' ? `${(value * 100).toFixed(1)}%` : '—');

function RankRowView(props: { row: LeaderboardRow } & Props): JSX.Element {
  const { row, query, now } = props;
  const verified = query.rank === 'verified';
  const open = () =>
    props.onOpenWallet({ address: text(row.address), platform: text(row.platform) || 'hyperliquid' });
  const pnl = row.performance?.pnl;
  const pnlNumber = typeof pnl === 'number' ? pnl : Number(pnl);
  const followed = props.isFollowed(row);
  return (
    <li class="sm-rank-row" data-key={`rank:${String(row.id)}`}>
      <div
        role="button"
        tabIndex={0}
        class="sm-rank-who"
        onClick={open}
        onKeyDown={(event) => event.key === 'Enter' && open()}
      >
        <strong class="sm-actor" title={text(row.address)}>
          {actorName(row, now)}
        </strong>
        <WalletIdentityBadge identity={row.identity} active={props.active} labelOnly />
        <span class="sm-muted">{translate(platformLabel(row.platform) ?? text(row.platform))}</span>
      </div>
      <span class="sm-rank-figure" data-sign={verified ? Math.sign(pnlNumber) || 0 : undefined}>
        <small>{translate(verified ? '已实现盈亏' : '可见持仓')}</small>
        {verified ? formatFeedUsd(pnl, true) : formatFeedUsd(row.observed_position_usd)}
      </span>
      <span class="sm-rank-figure">
        <small class="sm-wide-only">{translate(verified ? '胜率' : '持仓更新')}</small>
        <small class="sm-narrow-only">{translate(verified ? '盈利回合占比' : '持仓更新')}</small>
        {verified ? winRate(row.performance?.win_rate) : formatLocalTime(row.positions_updated_at)}
      </span>
      <span class="sm-rank-figure">
        <small>{translate(verified ? '完整回合' : '记录类型')}</small>
        {verified
          ? String(row.performance?.episodes ?? '—')
          : translate(row.entity_type === 'vault' ? '金库' : '持仓观察')}
      </span>
      <span class="sm-narrow-only sm-muted">
        {verified
          ? `${query.days}${translate('天窗口')}`
          : `${translate('更新 ')}${formatLocalTime(row.positions_updated_at)}`}
      </span>
      <button type="button" class="sm-narrow-only sm-chip" onClick={open}>
        {translate('地址详情 ›')}
      </button>
      <button
        type="button"
        class={followed ? 'sm-chip is-on' : 'sm-chip'}
        disabled={props.busy}
        onClick={() => props.onFollow(row)}
      >
        {translate(followed ? '已关注' : '+ 关注')}
      </button>
    </li>
  );
}

function RankTools(props: Props): JSX.Element {
  const [picking, setPicking] = useState(false);
  const { query } = props;
  return (
    <div class="sm-filters">
      <span class="sm-segment" role="group">
        {(['verified', 'all'] as RankTab[]).map((rank) => (
          <button
            key={rank}
            type="button"
            class={query.rank === rank ? 'sm-chip is-on' : 'sm-chip'}
            aria-pressed={query.rank === rank}
            onClick={() => props.onQuery({ rank })}
          >
            {translate(rank === 'verified' ? '历史榜' : '持仓观察')}
          </button>
        ))}
      </span>
      <label class="sm-select">
        <span>{translate('统计窗口')}</span>
        <select
          value={String(query.days)}
          onChange={(event) => props.onQuery({ days: Number(event.currentTarget.value) })}
        >
          <option value="30">{translate('30天')}</option>
          <option value="90">{translate('90天')}</option>
        </select>
      </label>
      <SymbolPickerDialog
        value={query.symbol ? `${query.symbol}USDT` : ''}
        label="选择钱包币种"
        emptyLabel={translate('全部币种')}
        allowEmpty
        open={picking}
        onOpenChange={setPicking}
        active={query.symbol !== ''}
        onValueChange={(symbol) => props.onQuery({ symbol: symbol.replace(/USDT$/, '') })}
      />
      <select
        aria-label={translate('筛选钱包平台')}
        value={query.platform}
        onChange={(event) => props.onQuery({ platform: event.currentTarget.value })}
      >
        <option value="">{translate('全部平台')}</option>
        {[...PLATFORM_LABELS].map(([id, label]) => (
          <option key={id} value={id}>
            {translate(label)}
          </option>
        ))}
      </select>
      <button type="button" class="sm-chip" onClick={props.onRefresh}>
        {translate('刷新')}
      </button>
    </div>
  );
}

function EmptyRank(props: Props): JSX.Element {
  const verified = props.query.rank === 'verified';
  return (
    <div class="sm-empty">
      <strong>{translate('暂无符合条件的钱包')}</strong>
      <p>{translate(verified ? '完整历史与交易样本满足后才上榜。' : '试试其他币种或平台。')}</p>
      {verified && (
        <button type="button" class="qv-button" onClick={() => props.onQuery({ rank: 'all' })}>
          {translate('查看持仓观察')}
        </button>
      )}
    </div>
  );
}

export function RankPanel(props: Props): JSX.Element {
  const { view, query } = props;
  const verified = query.rank === 'verified';
  const caption = verified
    ? `${query.days}${translate('天已实现盈亏 · 扣成交费，未计资金费')}`
    : translate('按来源分组 · 仅持仓不显示胜率');
  return (
    <section class="sm-panel sm-rank" aria-label={translate('钱包')}>
      <RankTools {...props} />
      <header class="sm-panel-head">
        <h3>{translate(verified ? '可核验历史榜' : '持仓观察')}</h3>
        <span class="sm-muted">{`${translate('已显示')} ${view.rows.length} / ${view.total}`}</span>
      </header>
      <p class="sm-caption">
        {caption}
        {view.asOf !== undefined && ` · ${formatLocalTime(view.asOf)}`}
      </p>
      {view.failed && (
        <p class="sm-banner" role="status">
          {translate('更新失败，已保留内容 ')}
          <button type="button" class="sm-link-button" onClick={props.onRefresh}>
            {translate('重试')}
          </button>
        </p>
      )}
      {view.loaded && !view.loading && view.rows.length === 0 && !view.failed && <EmptyRank {...props} />}
      <ol class="sm-rank-list">
        {view.rows.map((row) => (
          <RankRowView key={String(row.id)} row={row} {...props} />
        ))}
      </ol>
      {view.cursor && (
        <button type="button" class="qv-button sm-more-button" disabled={view.loading} onClick={props.onMore}>
          {translate(view.loading ? '加载中…' : '继续加载')}
        </button>
      )}
    </section>
  );
}
