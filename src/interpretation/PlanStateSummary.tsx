// The pieces every plan card shares: the state summary, the price rows (shown rounded, copied
// exactly), collapsed blocks, dates and timeframe labels.
import type { ComponentChildren, JSX } from 'preact';
import { translate } from '../core/language/language';
import { formatPrice } from '../market/symbols/symbolRules';
import { ANALYSIS_TIMEFRAMES, timeframeLabel as analysisTimeframeLabel } from './board';
import { CopyTextButton } from './CopyTextButton';
import { asList, positiveNumber, type PlanState, type PlanStateKind } from './planRules';
import './planCards.css';

// Timeframe labels on the cards ("日线", not "1天"); plans may also name the 5-minute chart.
const TIMEFRAME_LABELS: Readonly<Record<string, string>> = {
  '5m': '5分钟',
  ...Object.fromEntries(
    ANALYSIS_TIMEFRAMES.map((timeframe) => [timeframe, analysisTimeframeLabel(timeframe)]),
  ),
};

export function timeframeLabel(timeframe: unknown): string {
  return typeof timeframe === 'string' ? (TIMEFRAME_LABELS[timeframe] ?? timeframe) : '';
}

const dateTime = new Intl.DateTimeFormat('zh-CN', {
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  hourCycle: 'h23',
});

export function localDateTime(time: number | null): string {
  return time === null || !Number.isFinite(time) ? '' : dateTime.format(time);
}

export function textOf(value: unknown): string {
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return typeof value === 'string' ? value : '';
}

// Action texts of a summary whose plan can no longer be followed as it stands.
const STATE_ACTIONS: Partial<Record<PlanStateKind, string>> = {
  observing: '等待新结构',
  expired: '重新核对入场条件',
  invalid: '等待新方案',
  review: '重新核对方案',
};

export function summaryAction(state: PlanState, planAction: string): string {
  return STATE_ACTIONS[state.kind] ?? planAction;
}

const ENDED_KINDS: ReadonlySet<PlanStateKind> = new Set(['invalid', 'expired', 'review', 'observing']);
const REANALYSE_KINDS: ReadonlySet<PlanStateKind> = new Set(['expired', 'review', 'invalid']);

export function isEnded(state: PlanState): boolean {
  return ENDED_KINDS.has(state.kind);
}

interface SummaryProps {
  state: PlanState;
  action?: string;
  condition?: string;
  canReanalyze?: boolean;
  onReanalyze?: () => void;
}

export function PlanStateSummary({
  state,
  action,
  condition,
  canReanalyze,
  onReanalyze,
}: SummaryProps): JSX.Element {
  const deadlineLabel = ENDED_KINDS.has(state.kind)
    ? '原计划截止'
    : state.scope === 'entry'
      ? '入场条件有效至'
      : '需要复核时间';
  return (
    <div class="plan-state" data-kind={state.kind}>
      <div class="plan-state-head">
        <span class="plan-state-label">{translate(state.label)}</span>
        {action && <b class="plan-state-action">{translate(action)}</b>}
      </div>
      {condition && <p class="plan-state-condition">{condition}</p>}
      {state.until !== null && (
        <p class="plan-state-deadline">
          {translate(deadlineLabel)} {localDateTime(state.until)}
        </p>
      )}
      {canReanalyze && REANALYSE_KINDS.has(state.kind) && (
        <button type="button" class="plan-reanalyze" onClick={() => onReanalyze?.()}>
          {translate('重新解盘')}
        </button>
      )}
    </div>
  );
}

// A price, or a zone of prices joined by `joiner`, formatted for the symbol.
export function shownPrice(value: unknown, symbol: string, joiner = ' – '): string {
  const values = asList(value);
  if (values.length > 0) return values.map((item) => formatPrice(item, symbol)).join(joiner);
  return formatPrice(value, symbol);
}

// A target's two zone prices joined by "–" when the zone is real, else its price.
export function shownTarget(
  target: { price?: unknown; zone_low?: unknown; zone_high?: unknown },
  symbol: string,
): string {
  const low = positiveNumber(target.zone_low);
  const high = positiveNumber(target.zone_high);
  if (low !== null && high !== null && high > low)
    return shownPrice([target.zone_low, target.zone_high], symbol, '–');
  return formatPrice(target.price, symbol);
}

interface PriceRowProps {
  label: string;
  shown: string;
  copyText: string;
  copyLabel: string;
  children?: ComponentChildren;
}

export function PriceRow({ label, shown, copyText, copyLabel, children }: PriceRowProps): JSX.Element {
  return (
    <div class="plan-row">
      <dt>{label}</dt>
      <dd>
        <CopyTextButton text={copyText} label={copyLabel} value>
          {shown}
        </CopyTextButton>
        {children}
      </dd>
    </div>
  );
}

export function Collapsed({ title, children }: { title: string; children: ComponentChildren }): JSX.Element {
  return (
    <details class="plan-collapsed">
      <summary>{translate(title)}</summary>
      {children}
    </details>
  );
}

export function Line({ text, class: className }: { text: unknown; class?: string }): JSX.Element | null {
  const shown = textOf(text);
  return shown === '' ? null : <p class={className ?? 'plan-line'}>{shown}</p>;
}
