// The result area of a shown report, in its order: heading, the drawing controls' slot, the full
// plan copy, the execution plan, then the report text or the current plan or the reference plans,
// the direction card, the factor lists, the data warnings and the follow-up slot. Every text of the
// analysis goes through the school's terms first.
import type { ComponentChildren, JSX } from 'preact';
import { useMemo } from 'preact/hooks';
import { translate } from '../../core/language/language';
import { CopyTextButton } from '../CopyTextButton';
import { CurrentPlanCard } from '../CurrentPlanCard';
import { ExecutionPlanCard } from '../ExecutionPlanCard';
import { fullPlanText } from '../fullPlanText';
import { PlanCard } from '../PlanCard';
import { asList, asRecord, type Loose } from '../planRules';
import { reportTextOf } from '../reportDigest';
import { ReportHtml } from '../ReportHtml';
import { renderReport } from '../reportRender';
import { reportIdentity } from '../reportBoard';
import { softenIctWording, termsContextOf, translateFields } from '../reportTerms';
import type { InterpretationPanel } from './interpretationPanel';
import { freshnessLine } from './panelTexts';

interface Props {
  panel: InterpretationPanel;
  canReanalyze: boolean;
  // Slots that later parts of the panel fill.
  drawingControls?: ComponentChildren;
  followUp?: ComponentChildren;
}

const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');

function FactorList({ title, items }: { title: string; items: unknown }): JSX.Element {
  const list = asList(items).filter((item): item is string => typeof item === 'string');
  return (
    <section class="panel-factors">
      <h4>{translate(title)}</h4>
      {list.length === 0 ? (
        <p>{translate('暂无')}</p>
      ) : (
        list.map((item, index) => <p key={index}>· {item}</p>)
      )}
    </section>
  );
}

function DirectionCard(props: { analysis: Loose; packet: Loose; freshness: string; cached: boolean }) {
  const { analysis, packet } = props;
  const bias = textOf(analysis.bias);
  const tone = bias === '看多' ? 'is-up' : bias === '看空' ? 'is-down' : '';
  const confidence =
    typeof analysis.confidence === 'number' ? Math.max(0, Math.min(100, analysis.confidence)) : 0;
  const school = textOf(packet.school);
  return (
    <section class="panel-direction" data-direction-card>
      <header>
        <span>{translate('分析方向')}</span>
        <b class={tone}>{bias}</b>
        <span>
          {translate('信号评分 ')}
          {String(analysis.confidence ?? '—')} / 100
        </span>
        {school && school !== '综合' && <span>{translate(school)}</span>}
      </header>
      <p class={props.cached ? 'panel-freshness is-cached' : 'panel-freshness'}>{props.freshness}</p>
      <div class="panel-direction-bar" aria-hidden="true">
        <span style={{ width: `${confidence}%` }} />
      </div>
      <p>{textOf(analysis.summary)}</p>
    </section>
  );
}

export function ResultArea({ panel, canReanalyze, drawingControls, followUp }: Props): JSX.Element | null {
  const raw = panel.analysis.value;
  const packetValue = panel.packet.value;
  const origin = panel.origin.value;
  const symbol = panel.symbol.value;
  const view = useMemo(() => {
    if (!raw) return null;
    const context = termsContextOf(raw);
    return { context, shown: softenIctWording(translateFields(raw, context), context.school) as Loose };
  }, [raw]);
  if (!raw || !view) return null;
  const { shown, context } = view;
  const packet = (packetValue ?? {}) as Loose;
  const identity = reportIdentity(packet, raw, panel.board());
  const fresh = origin ? freshnessLine(origin, packet, symbol) : null;
  const freshness = fresh
    ? `${translate(fresh.label)} ${fresh.rest}${translate(fresh.priceLabel)}${fresh.price}`
    : '';
  const text = reportTextOf(shown);
  const holder = asRecord(shown.presentation) ?? asRecord(shown.reference_original);
  const issues = asList(holder?.issues)
    .map((issue) => textOf(asRecord(issue)?.message))
    .filter(Boolean);
  const hasReport = ['presentation', 'reference_original', 'chan_original'].some((key) =>
    asRecord(shown[key]),
  );
  const plans = asList(shown.plans);
  const warnings = asList(packet.data_warnings).filter((item): item is string => typeof item === 'string');
  const fullText = () =>
    fullPlanText({
      analysis: raw,
      packet,
      symbol: identity.symbol,
      school: identity.school,
      timeframe: identity.timeframe,
      analyzedAt: origin?.analyzedAt,
      reportId: panel.reportId.value,
      now: Date.now(),
    });
  const proposalPrice = packet.proposal_reference_price ?? packet.reference_price;
  return (
    <div class="panel-result" data-result-area>
      <h3 class="panel-result-title">
        {translate('盘面解读 ')}
        <small>{translate(panel.school.value)}</small>
      </h3>
      {drawingControls}
      <CopyTextButton getText={fullText} label={translate('复制完整方案')} resetKey={panel.reportId.value} />
      {asRecord(shown.execution_plan) && (
        <ExecutionPlanCard
          compact
          plan={shown.execution_plan}
          symbol={identity.symbol}
          school={identity.school}
          timeframe={identity.timeframe}
          note={freshness}
          referencePrice={packet.reference_price}
          canReanalyze={canReanalyze}
          onReanalyze={() => void panel.start()}
        />
      )}
      {hasReport ? (
        <section class="panel-report" data-report-text>
          <p class="panel-freshness">{freshness}</p>
          {issues.map((message, index) => (
            <p key={index} class="panel-error-line">
              {message}
            </p>
          ))}
          <ReportHtml html={renderReport(text, context)} />
        </section>
      ) : asRecord(shown.current_plan) ? (
        <CurrentPlanCard
          plan={shown.current_plan}
          symbol={identity.symbol}
          reading={shown.market_reading}
          note={freshness}
          referencePrice={proposalPrice}
        />
      ) : (
        plans.length > 0 && (
          <ReferencePlans
            panel={panel}
            plans={plans}
            symbol={identity.symbol}
            school={identity.school}
            referencePrice={proposalPrice}
          />
        )
      )}
      {!asRecord(shown.current_plan) && (
        <DirectionCard
          analysis={shown}
          packet={packet}
          freshness={freshness}
          cached={origin?.cached === true}
        />
      )}
      {!hasReport && (
        <div class="panel-factor-lists">
          <FactorList title="🟢 看多因素" items={shown.bull_factors} />
          <FactorList title="🔴 看空因素" items={shown.bear_factors} />
        </div>
      )}
      {warnings.length > 0 && <p class="panel-warnings">{warnings.join('；')}</p>}
      {followUp}
    </div>
  );
}

function ReferencePlans(props: {
  panel: InterpretationPanel;
  plans: unknown[];
  symbol: string;
  school: string;
  referencePrice: unknown;
}): JSX.Element {
  const selected = props.panel.selectedSide.value;
  return (
    <section class="panel-plans" data-reference-plans>
      <h4>{translate('本次参考方案')}</h4>
      <div class="panel-plan-tabs" role="tablist">
        {props.plans.map((plan, index) => {
          const record = asRecord(plan) ?? {};
          const side = record.side === 'short' ? 'short' : 'long';
          return (
            <button
              key={index}
              type="button"
              role="tab"
              aria-selected={side === selected}
              class={side === selected ? 'is-selected' : ''}
              onClick={() => (props.panel.selectedSide.value = side)}
            >
              {textOf(record.label)}
              {translate(' · 图上显示')}
            </button>
          );
        })}
      </div>
      {props.plans.map((plan, index) => (
        <PlanCard
          key={index}
          plan={plan}
          symbol={props.symbol}
          school={props.school}
          referencePrice={props.referencePrice}
        />
      ))}
    </section>
  );
}
