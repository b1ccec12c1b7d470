// The performance tab: the window switch, the status of the shown figures, the realised figures
// and the chart. Only Hyperliquid's fills make the results verifiable.
import type { JSX } from 'preact';
import { translate } from '../../core/language/language';
import { formatUsdCn } from '../kit';
import { WalletPerformanceChart } from './WalletPerformanceChart';
import type { PerformanceSeries } from './chartPoints';
import type { WindowDays } from './windowCheck';
import { averageHoldText, profitFactorText, winRateText } from './walletTexts';

type Row = Record<string, unknown>;

interface Props {
  platform: string;
  detail: Row | null;
  detailDays: WindowDays | null;
  days: WindowDays;
  loading: boolean;
  failed: boolean;
  onDays(days: WindowDays): void;
  onRetry(): void;
}

const record = (value: unknown): Row | undefined =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Row) : undefined;

const SHOWING: Record<WindowDays, string> = { 30: '当前显示近30天', 90: '当前显示近90天' };
const READING: Record<WindowDays, string> = { 30: ' · 正在读取近30天', 90: ' · 正在读取近90天' };
const NOT_UPDATED: Record<WindowDays, string> = { 30: ' · 30天统计未更新', 90: ' · 90天统计未更新' };

export function statusLine(
  shown: WindowDays | null,
  days: WindowDays,
  loading: boolean,
  failed: boolean,
): string[] {
  const parts = [shown ? SHOWING[shown] : '暂无交易统计'];
  if (loading) parts.push(shown !== days ? READING[days] : ' · 正在更新');
  else if (failed) parts.push(shown !== days ? NOT_UPDATED[days] : ' · 更新延迟');
  return parts;
}

function Figure({ label, value, tone }: { label: string; value: string; tone?: number }): JSX.Element {
  const toneClass = tone === undefined ? '' : tone > 0 ? 'is-up' : tone < 0 ? 'is-down' : '';
  return (
    <div class="wo-figure">
      <span class="wo-muted">{translate(label)}</span>
      <strong class={toneClass}>{value}</strong>
    </div>
  );
}

function PerformanceCard({ detail, wallet }: { detail: Row | null; wallet: Row }): JSX.Element {
  const performance = record(wallet.performance);
  const series = record(detail?.performance_series);
  const summary = record(series?.summary) ?? performance;
  const pnl = typeof summary?.pnl === 'number' ? summary.pnl : NaN;
  return (
    <div class="wo-card">
      {wallet.history_verified === false && (
        <p class="wo-note">{translate('历史不足 · 以下仅统计起点完整的已采集回合')}</p>
      )}
      <div class="wo-figures">
        <Figure label="已实现盈亏" value={formatUsdCn(summary?.pnl, true)} tone={pnl} />
        <Figure label="胜率" value={winRateText(summary?.win_rate)} />
        <Figure
          label="完整回合"
          value={typeof summary?.episodes === 'number' ? String(summary.episodes) : '—'}
        />
        <Figure label="盈利因子" value={profitFactorText(summary?.profit_factor)} />
        <Figure label="已实现盈亏回撤" value={formatUsdCn(summary?.realized_drawdown)} />
        <Figure label="平均持仓" value={`${averageHoldText(wallet.avg_hold_hours)} ${translate('天')}`} />
      </div>
      <WalletPerformanceChart
        rows={detail?.pnl_curve}
        windowStart={performance?.window_start ?? series?.window_start}
        windowEnd={performance?.window_end ?? series?.window_end}
        performanceSeries={series as PerformanceSeries | undefined}
      />
      <p class="wo-muted">{translate('交易回合统计 · 扣成交费，未计资金费 · 非账户净值曲线')}</p>
    </div>
  );
}

export function WalletPerformance(props: Props): JSX.Element {
  const { platform, detail, detailDays, days, loading, failed } = props;
  const wallet = record(detail?.wallet);
  const shownDays = wallet && record(wallet.performance) ? detailDays : null;
  return (
    <section class="wo-panel" aria-label={translate('交易表现')}>
      <header class="wo-panel-head">
        <h3>{translate('已实现交易盈亏')}</h3>
        <span class="wo-segments" role="group" aria-label={translate('统计窗口')}>
          {([30, 90] as const).map((option) => (
            <button
              key={option}
              type="button"
              aria-pressed={days === option}
              onClick={() => props.onDays(option)}
            >
              {translate(option === 30 ? '30天' : '90天')}
            </button>
          ))}
        </span>
      </header>
      {platform !== 'hyperliquid' ? (
        <p class="wo-empty">{translate('该平台暂不提供可核验的交易盈亏')}</p>
      ) : (
        <>
          <p class="wo-status" data-testid="performance-status">
            {statusLine(shownDays, days, loading, failed).map(translate).join('')}
            {failed && !loading && (
              <button type="button" class="wo-link" onClick={props.onRetry}>
                {translate('重试')}
              </button>
            )}
          </p>
          {wallet && <PerformanceCard detail={detail} wallet={wallet} />}
        </>
      )}
    </section>
  );
}
