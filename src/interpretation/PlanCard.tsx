// The oldest plan format: one reference plan (an entry of `plans`, or a `trade_plan`).
import type { JSX } from 'preact';
import { translate } from '../core/language/language';
import { CopyTextButton } from './CopyTextButton';
import { entryCopyText, exactNumberText, targetCopyText } from './exactNumber';
import { deadlinesOf, usePlanNow } from './planDeadlines';
import { asList, asRecord, entryStyle, parseDeadline, planState, planTargets, type Loose } from './planRules';
import {
  Collapsed,
  Line,
  localDateTime,
  PlanStateSummary,
  PriceRow,
  shownPrice,
  shownTarget,
  textOf,
  timeframeLabel,
} from './PlanStateSummary';

interface Props {
  plan: unknown;
  symbol: string;
  title?: string;
  referencePrice?: unknown;
  school?: string;
  fullText?: () => string;
}

// "4小时背景 / 1小时确认": every timeframe but the last is background, the last confirms.
function timeframesText(timeframes: unknown[]): string {
  const labels = timeframes.map(timeframeLabel);
  return labels
    .map((label, index) => translate(index === labels.length - 1 ? `${label}确认` : `${label}背景`))
    .join(' / ');
}

function entryLabel(plan: Loose, kind: string, style: ReturnType<typeof entryStyle>): string {
  if (kind === 'expired' || kind === 'review' || kind === 'invalid') return '原入场参考';
  return style?.pendingAction ? style.triggerLabel : '入场区';
}

function Reasons({ plan }: { plan: Loose }) {
  const reasons = asList(plan.reasons).map(textOf).filter(Boolean);
  const validUntil = parseDeadline(plan.valid_until);
  if (reasons.length === 0 && textOf(plan.cost_note) === '') return null;
  return (
    <Collapsed title="方案依据与风险">
      {reasons.map((reason) => (
        <Line key={reason} text={reason} />
      ))}
      <Line text={plan.targets_basis} />
      <Line text={plan.cost_note} />
      {validUntil !== null && (
        <p>{`${translate('需重新检查：')}${localDateTime(validUntil)}${translate('之前或结构失效时')}`}</p>
      )}
    </Collapsed>
  );
}

export function PlanCard(props: Props): JSX.Element {
  const { symbol } = props;
  const plan = asRecord(props.plan) ?? {};
  const now = usePlanNow(deadlinesOf([plan]));
  const state = planState(plan, now, 'branch');
  const style = entryStyle(plan, props.referencePrice, props.school);
  const tradable = plan.direction === '做多' || plan.direction === '做空';
  const waiting = state.kind === 'waiting' || state.kind === 'confirmed';
  const action = waiting ? (style?.pendingAction ?? '核对确认条件') : undefined;
  const entry = asList(plan.entry_zone).length > 0 ? plan.entry_zone : plan.entry;
  const timeframes = timeframesText(asList(plan.timeframes));
  return (
    <article class="plan-card plan-card-reference">
      <header>
        <h3>{props.title ?? textOf(plan.label)}</h3>
        <span class="plan-card-school">
          {tradable ? `${translate('方向：')}${textOf(plan.direction)}` : translate('结构观察')}
        </span>
      </header>
      {timeframes && <p class="plan-muted">{timeframes}</p>}
      <PlanStateSummary
        state={state}
        action={action}
        condition={textOf(plan.trigger) || textOf(plan.invalidation) || undefined}
      />
      {tradable && (
        <dl class="plan-rows">
          <PriceRow
            label={translate(entryLabel(plan, state.kind, style))}
            shown={shownPrice(entry, symbol)}
            copyText={entryCopyText(plan)}
            copyLabel="复制入场参考"
          />
          <PriceRow
            label={translate('止损')}
            shown={shownPrice(plan.stop_loss, symbol)}
            copyText={exactNumberText(plan.stop_loss)}
            copyLabel="复制止损"
          />
          {planTargets(plan).map((target) => (
            <PriceRow
              key={target.ordinal}
              label={translate(`目标${target.ordinal}`)}
              shown={shownTarget(target, symbol)}
              copyText={targetCopyText(target)}
              copyLabel={`复制目标${target.ordinal}`}
            >
              <span class="plan-muted">{`RR ${textOf(target.rr) || '—'}`}</span>
            </PriceRow>
          ))}
        </dl>
      )}
      <Line text={plan.invalidation} />
      <Reasons plan={plan} />
      {props.fullText && <CopyTextButton getText={props.fullText} label="复制完整方案" />}
    </article>
  );
}
