// The branch format: one current plan with a branch per side, resolved against its supplements and
// demoted where its targets do not pay for its risk.
import type { JSX } from 'preact';
import { translate } from '../core/language/language';
import { CopyTextButton } from './CopyTextButton';
import { CurrentPlanEvidence } from './CurrentPlanEvidence';
import { entryCopyText, exactNumberText, targetCopyText } from './exactNumber';
import { deadlinesOf, usePlanNow } from './planDeadlines';
import {
  asList,
  asRecord,
  entryStyle,
  isPresent,
  parseDeadline,
  planState,
  planTargets,
  resolveBranches,
  type Loose,
  type ResolvedBranch,
} from './planRules';
import {
  Collapsed,
  Line,
  localDateTime,
  PlanStateSummary,
  PriceRow,
  shownPrice,
  shownTarget,
  summaryAction,
  textOf,
  timeframeLabel,
} from './PlanStateSummary';

interface Props {
  plan: unknown;
  symbol: string;
  reading?: unknown;
  note?: string;
  referencePrice?: unknown;
  fullText?: () => string;
}

// Reasons that speak of the plan's own numbers are shown openly; the rest are collapsed.
const PLAIN_REASON = /止损距离|较大周期.*(?:相反|不足)|净RR低于|近端.*有限/;
const PRICE_STRUCTURE_NOTE =
  '流派信号尚未确认的一侧，以下另列实际支撑、压力推演的盘面预案，供等待反应时核对。';
const CLOSING_NOTE = '以上基于本次已收线盘面。新收线、触及入场区或结构失效后需重新复核。';

const isTradable = (branch: Loose) => branch.direction === '做多' || branch.direction === '做空';

interface BranchContext {
  plan: Loose;
  symbol: string;
  referencePrice: unknown;
  now: number;
  hasPreferred: boolean;
}

function BranchRows({
  branch,
  context,
  entryLabel,
}: {
  branch: Loose;
  context: BranchContext;
  entryLabel: string;
}) {
  const { symbol } = context;
  const entry = asList(branch.entry_zone).length > 0 ? branch.entry_zone : branch.entry;
  return (
    <dl class="plan-rows">
      <PriceRow
        label={translate(entryLabel)}
        shown={shownPrice(entry, symbol)}
        copyText={entryCopyText(branch)}
        copyLabel="复制入场参考"
      />
      <PriceRow
        label={translate('止损')}
        shown={shownPrice(branch.stop_loss, symbol)}
        copyText={exactNumberText(branch.stop_loss)}
        copyLabel="复制止损"
      />
      {planTargets(branch).map((target) => (
        <PriceRow
          key={target.ordinal}
          label={translate(`目标${target.ordinal}`)}
          shown={shownTarget(target, symbol)}
          copyText={targetCopyText(target)}
          copyLabel={`复制目标${target.ordinal}`}
        >
          <span class="plan-muted">
            {translate('净 RR ')}
            {textOf(target.rr) || '—'}
          </span>
        </PriceRow>
      ))}
    </dl>
  );
}

function branchEntryLabel(branch: Loose, kind: string, triggerLabel: string | undefined): string {
  if (kind === 'expired' || kind === 'review' || kind === 'invalid') return '原入场参考';
  if (branch.origin === 'price_structure') return '确认后回试参考区';
  return triggerLabel ?? '条件入场参考';
}

function BranchReasons({ branch }: { branch: Loose }) {
  const reasons = asList(branch.reasons).map(textOf).filter(Boolean);
  const plain = reasons.filter((reason) => PLAIN_REASON.test(reason));
  const other = reasons.filter((reason) => !PLAIN_REASON.test(reason));
  return (
    <>
      {plain.map((reason) => (
        <Line key={reason} text={reason} />
      ))}
      {other.length > 0 && (
        <Collapsed title="结构依据与 AI 复核">
          {other.map((reason) => (
            <Line key={reason} text={reason} />
          ))}
        </Collapsed>
      )}
    </>
  );
}

function Branch({
  resolved,
  lead,
  context,
}: {
  resolved: ResolvedBranch;
  lead: boolean;
  context: BranchContext;
}) {
  const { branch, original } = resolved;
  const state = planState(branch, context.now, 'branch');
  const multi = asRecord(branch.multi_timeframe);
  const priceStructure = branch.origin === 'price_structure';
  const style =
    priceStructure || multi ? null : entryStyle(branch, context.referencePrice, context.plan.school);
  const title = style ? `${style.label}方案` : textOf(branch.label);
  const higher = asRecord(branch.higher_context);
  const validUntil = parseDeadline(branch.valid_until);
  const trigger = textOf(branch.trigger);
  return (
    <details class={`plan-branch plan-side-${resolved.side}`} open={lead || !context.hasPreferred}>
      <summary>
        <span class={`plan-side-${textOf(branch.side) || resolved.side}`}>{translate(title)}</span>{' '}
        <span class="plan-state-label">{translate(state.label)}</span>
      </summary>
      {context.hasPreferred && <p class="plan-muted">{translate(lead ? '当前主方案' : '反向备选')}</p>}
      <Line text={branch.scenario_role} />
      {priceStructure && (
        <>
          <p>{`${translate('盘面条件预案 · 非')}${textOf(context.plan.school)}${translate('已确认信号')}`}</p>
          <Collapsed title="流派信号还缺什么">
            <Line text={original.trigger} />
            <Line text={original.blocked_reason} />
          </Collapsed>
        </>
      )}
      <Line text={branch.planning_warning} />
      {multi ? (
        <p>
          {`${translate(timeframeLabel(asRecord(multi.structure)?.timeframe))}${translate('区域 → ')}${translate(
            timeframeLabel(asRecord(multi.confirmation)?.timeframe),
          )}${translate('确认 · 等待回试')}`}
        </p>
      ) : (
        <Line text={branch.confirmation_status} />
      )}
      {higher && (
        <p>{`${translate(timeframeLabel(higher.timeframe))}${textOf(higher.kind)}：${textOf(higher.level)}`}</p>
      )}
      {branch.direction === 'NO_TRADE' && isPresent(branch.watch_level) && (
        <p>
          {translate('观察价位 ')}
          {textOf(branch.watch_level)}
        </p>
      )}
      {trigger && <p>{`${translate('确认条件')} ${trigger}`}</p>}
      {isPresent(branch.blocked_reason) && branch.blocked_reason !== branch.trigger && (
        <p>
          {translate('暂不执行：')}
          {textOf(branch.blocked_reason)}
        </p>
      )}
      {isTradable(branch) && (
        <BranchRows
          branch={branch}
          context={context}
          entryLabel={branchEntryLabel(branch, state.kind, style?.triggerLabel)}
        />
      )}
      {branch.origin === 'reference_structure' && isPresent(branch.targets_basis) && (
        <Collapsed title="止损与目标依据">
          <Line text={branch.stop_basis} />
          <Line text={branch.targets_basis} />
          <Line text={branch.source_cancellation} />
        </Collapsed>
      )}
      <BranchReasons branch={branch} />
      {branch.invalidation !== branch.blocked_reason && <Line text={branch.invalidation} />}
      {isTradable(branch) && validUntil !== null && (
        <p class="plan-muted">
          {`${translate('条件有效至 ')}${localDateTime(validUntil)}${translate('；价格先触目标或结构失效时需重新核对')}`}
        </p>
      )}
    </details>
  );
}

function orderedBranches(plan: Loose): { branches: ResolvedBranch[]; hasPreferred: boolean } {
  const resolved = resolveBranches(plan);
  const preferred = resolved.find((item) => item.side === plan.preferred_side);
  const hasPreferred = preferred !== undefined && isTradable(preferred.branch);
  const branches = preferred ? [preferred, ...resolved.filter((item) => item !== preferred)] : resolved;
  return { branches, hasPreferred };
}

export function CurrentPlanCard(props: Props): JSX.Element {
  const { symbol, referencePrice } = props;
  const plan = asRecord(props.plan) ?? {};
  const supplements = Object.values(asRecord(plan.supplemental_branches) ?? {});
  const now = usePlanNow(
    deadlinesOf([plan, ...Object.values(asRecord(plan.branches) ?? {}), ...supplements]),
  );
  const { branches, hasPreferred } = orderedBranches(plan);
  const state = planState(plan, now, 'branch');
  const reading = asRecord(props.reading);
  const firstBranch = branches[0]?.branch;
  const context: BranchContext = { plan, symbol, referencePrice, now, hasPreferred };
  return (
    <article class="plan-card plan-card-current">
      <header>
        <h3>{translate('本次盘面方案')}</h3>
        <span class="plan-card-school">{`${translate('分析方法 · ')}${textOf(plan.school)}`}</span>
      </header>
      {props.note && <p class="plan-muted">{props.note}</p>}
      <PlanStateSummary
        state={state}
        action={summaryAction(state, textOf(plan.action) || '等待确认')}
        condition={state.kind === 'observing' ? textOf(plan.reason) || undefined : undefined}
      />
      <CurrentPlanEvidence plan={plan} reading={reading} />
      <Line text={plan.reason} />
      {!asRecord(reading?.order_reason) && <Line text={plan.scenario_note} />}
      {branches.some((item) => item.branch.origin === 'price_structure') && (
        <p>{translate(PRICE_STRUCTURE_NOTE)}</p>
      )}
      {asList(plan.observations).map((value, index) => {
        const observation = asRecord(value) ?? {};
        return (
          <div key={index} class="plan-observation">
            <p>{`${translate('结构背景 · ')}${textOf(observation.label)}`}</p>
            <p>{`${translate('参考位置 ')}${textOf(observation.level)}`}</p>
            <Line text={observation.confirmation} />
          </div>
        );
      })}
      {branches.map((item, index) => (
        <Branch key={item.side} resolved={item} lead={index === 0 && hasPreferred} context={context} />
      ))}
      <Line text={plan.confirmation_rule} />
      <Line text={plan.execution_rule} />
      <Collapsed title="分析依据、费用与复核">
        {isPresent(plan.period_policy) && <p>{`${translate('周期核对：')}${textOf(plan.period_policy)}`}</p>}
        <Line text={plan.period_scope} />
        <Line text={plan.scope} />
        {isPresent(plan.history_bars) && (
          <p>{`${translate('本周期读取 ')}${textOf(plan.history_bars)}${translate(' 根已收线K线')}`}</p>
        )}
        <Line text={firstBranch?.cost_note} />
        <p>{translate(CLOSING_NOTE)}</p>
      </Collapsed>
      {props.fullText && <CopyTextButton getText={props.fullText} label="复制完整方案" />}
    </article>
  );
}
