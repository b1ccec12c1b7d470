// The newest plan format: one execution plan with scenarios, the preferred one first.
import type { JSX } from 'preact';
import { useState } from 'preact/hooks';
import { translate } from '../core/language/language';
import { baseOf } from '../market/symbols/symbolRules';
import { CopyTextButton } from './CopyTextButton';
import { entryCopyText, exactNumberText, targetCopyText } from './exactNumber';
import { deadlinesOf, usePlanNow } from './planDeadlines';
import {
  actionLabel,
  asList,
  asRecord,
  entryStyle,
  isPresent,
  leadScenario,
  planState,
  planTargets,
  scenarioState,
  type Loose,
} from './planRules';
import {
  Collapsed,
  isEnded,
  Line,
  PlanStateSummary,
  PriceRow,
  shownPrice,
  shownTarget,
  summaryAction,
  textOf,
} from './PlanStateSummary';
import { isJointSchool } from './board';
import { SCHOOL_ICT } from './reportTerms';

interface Props {
  compact?: boolean;
  plan: unknown;
  symbol: string;
  timeframe?: string;
  school: string;
  note?: string;
  referencePrice?: unknown;
  canReanalyze?: boolean;
  onReanalyze?: () => void;
  // The text behind "复制完整方案", when the card offers it.
  fullText?: () => string;
}

interface ScenarioContext {
  plan: Loose;
  symbol: string;
  school: string;
  referencePrice: unknown;
  now: number;
  compact: boolean;
  multiPeriod: boolean;
  showsCancellation: boolean;
}

const RETEST_NOTE = '此处为回试观察位。收盘确认后再核对可成交价格、止损和第一目标；未确认前保持等待。';

function Scenario({ scenario, lead, context }: { scenario: Loose; lead: boolean; context: ScenarioContext }) {
  const { plan, symbol, school, multiPeriod } = context;
  const state = scenarioState(plan, scenario, context.now);
  const style = entryStyle(scenario, context.referencePrice, school);
  const title =
    state.kind === 'observing' ? '结构参考' : style ? `${style.label}方案` : textOf(scenario.label);
  const entryLabel = isEnded(state) ? '原入场参考' : (style?.triggerLabel ?? '条件触发参考');
  const entry = asList(scenario.entry_zone).length > 0 ? scenario.entry_zone : scenario.entry;
  const stopPct = Number(scenario.stop_pct);
  return (
    <section class="plan-scenario" data-side={textOf(scenario.side)}>
      <div class="plan-state-label">{translate(state.label)}</div>
      <h4>{translate(title)}</h4>
      <p class="plan-muted">{translate(lead ? '当前主方案' : '备选条件')}</p>
      <p>
        {translate('确认条件')} {textOf(scenario.confirmation) || textOf(plan.confirmation)}
      </p>
      <dl class="plan-rows">
        <PriceRow
          label={translate(entryLabel)}
          shown={shownPrice(entry, symbol)}
          copyText={entryCopyText(scenario)}
          copyLabel="复制入场参考"
        />
        <PriceRow
          label={translate('止损与失效')}
          shown={shownPrice(scenario.stop, symbol)}
          copyText={exactNumberText(scenario.stop)}
          copyLabel="复制止损"
        />
        {planTargets(scenario).map((target) => (
          <PriceRow
            key={target.ordinal}
            label={`${translate(`第${target.ordinal}目标`)}${multiPeriod ? ` ${textOf(target.label)}` : ''}`}
            shown={multiPeriod ? shownTarget(target, symbol) : shownPrice(target.price, symbol)}
            copyText={targetCopyText(target)}
            copyLabel={`复制目标${target.ordinal}`}
          >
            {!isJointSchool(school) && (
              <span class="plan-muted">
                {translate('净 RR ')}
                {textOf(target.rr) || '—'}
              </span>
            )}
          </PriceRow>
        ))}
      </dl>
      {school === SCHOOL_ICT && scenario.execution_type === 'retest_close' && <p>{translate(RETEST_NOTE)}</p>}
      {isPresent(scenario.stop_distance) && (
        <p class="plan-muted">
          {translate('止损距离约 ')}
          {textOf(scenario.stop_distance)}
          {multiPeriod && Number.isFinite(stopPct) ? ` · ${stopPct.toFixed(2)}%` : ''}
        </p>
      )}
      {multiPeriod && <Line text={scenario.stop_basis} />}
      {context.showsCancellation &&
        isPresent(scenario.cancellation) &&
        (context.compact ? (
          <Collapsed title="失效条件">
            <Line text={scenario.cancellation} />
          </Collapsed>
        ) : (
          <Line text={scenario.cancellation} />
        ))}
    </section>
  );
}

function summaryCondition(plan: Loose, kind: string): string | undefined {
  if (kind === 'observing') return textOf(plan.assessment) || textOf(plan.confirmation) || undefined;
  if (kind === 'invalid') return textOf(plan.cancellation) || textOf(plan.assessment) || undefined;
  return undefined;
}

function orderedScenarios(plan: Loose): Loose[] {
  const scenarios = asList(plan.scenarios)
    .map(asRecord)
    .filter((item): item is Loose => item !== undefined);
  const lead = leadScenario(plan);
  return lead ? [lead, ...scenarios.filter((scenario) => scenario !== lead)] : scenarios;
}

function formingBars(plan: Loose): boolean {
  const bars = asRecord(plan.input)?.forming_bars;
  return Array.isArray(bars) ? bars.length > 0 : Boolean(bars);
}

export function ExecutionPlanCard(props: Props): JSX.Element {
  const { compact = false, symbol, school, referencePrice } = props;
  const plan = asRecord(props.plan) ?? {};
  const scenarios = orderedScenarios(plan);
  const now = usePlanNow(deadlinesOf([plan, ...scenarios]));
  const [showAll, setShowAll] = useState(false);
  const state = planState(plan, now, 'execution');
  const multiPeriod = isJointSchool(school) && plan.analysis_scope === 'multi_timeframe';
  const showsCancellation = multiPeriod || (school === SCHOOL_ICT && Number(plan.schema_version) === 3);
  const context: ScenarioContext = {
    plan,
    symbol,
    school,
    referencePrice,
    now,
    compact,
    multiPeriod,
    showsCancellation,
  };
  const shown = compact && !showAll ? scenarios.slice(0, 1) : scenarios;
  const bias = textOf(plan.bias);
  const biasClass = bias === '看多' ? 'plan-rising' : bias === '看空' ? 'plan-falling' : '';
  return (
    <article class="plan-card plan-card-execution">
      <header>
        <h3>{compact ? translate('本次参考方案') : `${baseOf(symbol)}/USDT · ${translate('本次方案')}`}</h3>
        <span class="plan-card-school">{school}</span>
      </header>
      {props.note && <p class="plan-muted">{props.note}</p>}
      {plan.review_warning ? <p>{translate('AI复核未完成，以下为结构方案。')}</p> : null}
      <PlanStateSummary
        state={state}
        action={summaryAction(state, actionLabel(plan, referencePrice, school))}
        condition={summaryCondition(plan, state.kind)}
        canReanalyze={props.canReanalyze}
        onReanalyze={props.onReanalyze}
      />
      <p>
        {translate('分析方向')} <span class={biasClass}>{bias}</span>
      </p>
      {shown.map((scenario, index) => (
        <Scenario
          key={
            textOf(scenario.id) || textOf(scenario.publication_id) || textOf(scenario.opportunity_id) || index
          }
          scenario={scenario}
          lead={index === 0}
          context={context}
        />
      ))}
      {compact && scenarios.length > 1 && (
        <button type="button" class="plan-toggle" onClick={() => setShowAll(!showAll)}>
          {translate(showAll ? '收起备选方案' : '查看备选方案')}
          {' ⌄'}
        </button>
      )}
      {!showsCancellation && isPresent(plan.cancellation) && (
        <p>
          {translate('失效：')}
          {textOf(plan.cancellation)}
        </p>
      )}
      {formingBars(plan) && <p class="plan-muted">{translate('最新K线未收盘，触价不代表确认。')}</p>}
      {!isJointSchool(school) && <p class="plan-muted">{translate('净RR含估算费用。')}</p>}
      {props.fullText && <CopyTextButton getText={props.fullText} label="复制完整方案" />}
    </article>
  );
}
