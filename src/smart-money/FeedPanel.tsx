// The "最新动作" panel: the order, the filter button and caption, the held-back update, the list
// and the way to more rows.
import type { JSX } from 'preact';
import { translate } from '../core/language/language';
import { formatLocalTime, localZoneLabel, platformLabel } from './kit';
import type { WalletTarget } from './kit/NamedWalletAction';
import { FeedActionCard } from './FeedActionCard';
import { activeFilterCount, type FeedFilters, type FeedMode } from './screenRules';
import type { FeedView } from './useFeed';

interface Props {
  view: FeedView;
  mode: FeedMode;
  filters: FeedFilters;
  now: number;
  active: boolean;
  onMode(mode: FeedMode): void;
  onOpenFilters(): void;
  onClearFilters(): void;
  onShowPending(): void;
  onRetry(): void;
  onMore(): void;
  onOpenWallet(target: WalletTarget): void;
  onGoCoin(symbol: string): void;
}

const amountLabel = (amount: number) =>
  amount >= 10_000 ? `${amount / 10_000}${translate('万')}` : String(amount);

export function filterCaption(filters: FeedFilters): string {
  const parts: string[] = [];
  if (filters.platform) parts.push(translate(platformLabel(filters.platform) ?? filters.platform));
  if (filters.symbol) parts.push(filters.symbol);
  if (filters.min_amount > 0) parts.push(`${translate('金额≥')}${amountLabel(filters.min_amount)}`);
  if (filters.only_verified) parts.push(translate('历史可核验'));
  if (filters.only_followed) parts.push(translate('我的关注'));
  if (filters.only_open) parts.push(translate('仅开仓与加仓'));
  return parts.join(' · ');
}

function EmptyFeed({ onClear }: { onClear(): void }): JSX.Element {
  return (
    <div class="sm-empty">
      <strong>{translate('当前条件下暂无动作')}</strong>
      <p>{translate('可调整筛选查看其他动态。')}</p>
      <button type="button" class="qv-button" onClick={onClear}>
        {translate('清除筛选')}
      </button>
    </div>
  );
}

export function FeedPanel(props: Props): JSX.Element {
  const { view, filters } = props;
  const count = activeFilterCount(filters);
  const caption = filterCaption(filters);
  return (
    <section class="sm-panel sm-feed" aria-label={translate('最新动作')}>
      <header class="sm-panel-head">
        <h3>{translate('最新动作')}</h3>
        <span class="sm-head-tools">
          <label class="sm-select">
            <span>{translate('排序')}</span>
            <select
              value={props.mode}
              onChange={(event) => props.onMode(event.currentTarget.value as FeedMode)}
            >
              <option value="important">{translate('综合优先')}</option>
              <option value="latest">{translate('最新优先')}</option>
            </select>
          </label>
          <button type="button" class={count > 0 ? 'sm-chip is-on' : 'sm-chip'} onClick={props.onOpenFilters}>
            {count > 0 ? `${translate('筛选')} · ${count}` : translate('筛选')}
          </button>
        </span>
      </header>
      {caption && <p class="sm-caption">{caption}</p>}
      {view.pending && (
        <button type="button" class="sm-update" onClick={props.onShowPending}>
          {`${view.pending.count > 0 ? `${view.pending.count} ${translate('条新动态')}` : translate('动态已更新')} ↻`}
        </button>
      )}
      {view.failed && (
        <p class="sm-banner" role="status">
          {translate('更新暂不可用，已保留上次内容 ')}
          <button type="button" class="sm-link-button" onClick={props.onRetry}>
            {translate('重试')}
          </button>
        </p>
      )}
      {view.rows.length === 0 && view.loading && (
        <div class="sm-skeleton" aria-hidden="true">
          <span />
          <span />
        </div>
      )}
      {view.rows.length === 0 && view.loaded && !view.loading && !view.failed && (
        <EmptyFeed onClear={props.onClearFilters} />
      )}
      <div class="sm-action-list">
        {view.rows.map((action) => (
          <FeedActionCard
            key={String(action.id)}
            action={action}
            now={props.now}
            active={props.active}
            onOpenWallet={props.onOpenWallet}
            onGoCoin={props.onGoCoin}
          />
        ))}
      </div>
      {view.hasMore && (
        <button type="button" class="qv-button sm-more-button" disabled={view.loading} onClick={props.onMore}>
          {translate(view.loading ? '加载中…' : '加载更多')}
        </button>
      )}
      <footer class="sm-panel-foot">
        <span>
          {`${translate('列表刷新 ')}${view.asOf === null ? '—' : formatLocalTime(view.asOf)} · ${translate(localZoneLabel())}`}
        </span>
        <span>{translate('仅供参考，不构成投资建议')}</span>
      </footer>
    </section>
  );
}
