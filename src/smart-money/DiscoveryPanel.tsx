// The "正在发生" panel: the market and window of the observation, the clues and named actors'
// actions in the chosen order, the data status of each source, and the held-back update.
import type { JSX } from 'preact';
import { useState } from 'preact/hooks';
import { translate } from '../core/language/language';
import { SymbolPickerDialog } from '../market/symbols/SymbolPicker';
import {
  NamedWalletAction,
  ObservationClue,
  formatLocalTime,
  localZoneLabel,
  type Clue,
  type DiscoverySource,
} from './kit';
import type { WalletTarget } from './kit/NamedWalletAction';
import { discoveryItems, type ClueSort } from './screenRules';
import type { DiscoveryView } from './useDiscovery';

interface Props {
  view: DiscoveryView;
  window: number;
  symbol: string;
  sort: ClueSort;
  now: number;
  active: boolean;
  expanded: boolean;
  statusOpen: boolean;
  onWindow(minutes: number): void;
  onSymbol(base: string): void;
  onSort(sort: ClueSort): void;
  onExpanded(open: boolean): void;
  onStatus(open: boolean): void;
  onShowPending(): void;
  onRetry(): void;
  onOpenClue(clue: Clue): void;
  onOpenWallet(target: WalletTarget): void;
}

const WINDOWS: Array<[number, string]> = [
  [60, '近1h'],
  [240, '近4h'],
  [1440, '近24h'],
];
const SORTS: Array<[ClueSort, string]> = [
  ['recent', '最新优先'],
  ['amount', '大额优先'],
  ['followed', '关注优先'],
];

function SourceRow({ source }: { source: DiscoverySource }): JSX.Element {
  const tracked = typeof source.tracked === 'number' ? source.tracked : 0;
  const label = typeof source.label === 'string' ? source.label : String(source.platform ?? '');
  return (
    <li>
      <strong>{label}</strong>
      <span>{`${translate('持仓')} ${source.fresh ?? 0}/${tracked} · ${formatLocalTime(source.updated_at)}`}</span>
      {source.platform === 'hyperliquid' && (
        <span>
          {`${translate('成交扫描')} ${source.fills?.scanned_recently ?? 0}/${tracked} · ${translate('历史完整')} ${source.history?.complete ?? 0}`}
        </span>
      )}
    </li>
  );
}

function PanelHead(props: Props & { count: number }): JSX.Element {
  return (
    <header class="sm-panel-head">
      <h3>
        {`${translate('正在发生')} `}
        <span class="sm-count">{`${props.count} ${translate('条')}`}</span>
      </h3>
      <span class="sm-head-tools">
        <button
          type="button"
          class="sm-link-button"
          aria-expanded={props.statusOpen}
          onClick={() => props.onStatus(!props.statusOpen)}
        >
          {translate('数据状态')}
        </button>
        <button type="button" class="sm-link-button" onClick={() => props.onExpanded(!props.expanded)}>
          {translate(props.expanded ? '收起' : '展开')}
        </button>
      </span>
    </header>
  );
}

function FailureLine({ view, onRetry }: { view: DiscoveryView; onRetry(): void }): JSX.Element | null {
  if (!view.failed) return null;
  const text = view.shown
    ? `${translate('刷新暂时未成功 · 显示 ')}${formatLocalTime(view.shown.as_of)}${translate(' 的线索')}`
    : translate('线索暂时无法加载');
  return (
    <p class="sm-banner" role="status">
      {text}{' '}
      <button type="button" class="sm-link-button" disabled={view.running} onClick={onRetry}>
        {translate(view.running ? '更新中…' : '重试')}
      </button>
    </p>
  );
}

export function DiscoveryFilters(props: Props): JSX.Element {
  const [picking, setPicking] = useState(false);
  return (
    <div class="sm-filters">
      <button
        type="button"
        class={props.symbol ? 'sm-chip' : 'sm-chip is-on'}
        onClick={() => props.onSymbol('')}
      >
        {translate('全部市场')}
      </button>
      <SymbolPickerDialog
        value={props.symbol ? `${props.symbol}USDT` : ''}
        label="选择聪明钱币种"
        emptyLabel={translate('更多币种')}
        allowEmpty
        open={picking}
        onOpenChange={setPicking}
        active={props.symbol !== ''}
        onValueChange={(symbol) => props.onSymbol(symbol.replace(/USDT$/, ''))}
      />
      <label class="sm-select">
        <span>{translate('观察窗口')}</span>
        <select
          value={String(props.window)}
          onChange={(event) => props.onWindow(Number(event.currentTarget.value))}
        >
          {WINDOWS.map(([minutes, label]) => (
            <option key={minutes} value={String(minutes)}>
              {translate(label)}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}

export function DiscoveryPanel(props: Props): JSX.Element {
  const { view, now } = props;
  const items = discoveryItems(view.shown, props.window, now, props.symbol, props.sort);
  const sources = Array.isArray(view.shown?.sources) ? view.shown.sources : [];
  return (
    <section class="sm-panel sm-discovery" aria-label={translate('正在发生')}>
      <PanelHead {...props} count={items.length} />
      {props.statusOpen && (
        <ul class="sm-sources" aria-label={translate('数据状态')}>
          {sources.map((source, index) => (
            <SourceRow key={`${String(source?.platform)}:${index}`} source={source} />
          ))}
        </ul>
      )}
      {props.expanded && (
        <>
          <div class="sm-panel-tools">
            <label class="sm-select">
              <span>{translate('线索排序 ')}</span>
              <select
                value={props.sort}
                onChange={(event) => props.onSort(event.currentTarget.value as ClueSort)}
              >
                {SORTS.map(([value, label]) => (
                  <option key={value} value={value}>
                    {translate(label)}
                  </option>
                ))}
              </select>
            </label>
            <span class="sm-muted">{translate(localZoneLabel())}</span>
          </div>
          {view.pending && (
            <button type="button" class="sm-update" onClick={props.onShowPending}>
              {`${view.pending.count > 0 ? `${view.pending.count} ${translate('条新线索')}` : translate('线索已更新')} ↻`}
            </button>
          )}
          <FailureLine view={view} onRetry={props.onRetry} />
          {!view.shown && !view.loaded && (
            <div class="sm-skeleton" aria-hidden="true">
              <span />
              <span />
              <span />
            </div>
          )}
          {view.shown && items.length === 0 && (
            <p class="sm-empty">
              {translate('当前窗口暂无达到条件的线索或人物动作，下面可查看已采集动作。')}
            </p>
          )}
          <div class="sm-clue-list">
            {items.map((item) =>
              item.kind === 'clue' ? (
                <ObservationClue
                  key={item.key}
                  clue={item.clue}
                  now={now}
                  compact
                  onOpen={props.onOpenClue}
                />
              ) : (
                <NamedWalletAction
                  key={item.key}
                  action={item.action}
                  now={now}
                  active={props.active}
                  onOpen={props.onOpenWallet}
                />
              ),
            )}
          </div>
        </>
      )}
    </section>
  );
}
