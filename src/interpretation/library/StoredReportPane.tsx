// The reading pane of the local report library: one stored report as it was, with the plan cards
// of its time and the follow-ups asked then.
import type { JSX } from 'preact';
import { useMemo } from 'preact/hooks';
import { translate } from '../../core/language/language';
import { formatPrice } from '../../market/symbols/symbolRules';
import { CurrentPlanCard } from '../CurrentPlanCard';
import { ExecutionPlanCard } from '../ExecutionPlanCard';
import { PlanCard } from '../PlanCard';
import { asList, asRecord, type Loose } from '../planRules';
import { ReportHtml } from '../ReportHtml';
import { storedTimeText } from './reportPages';
import { readStoredReport, renderStoredHtml, type StoredReport } from './storedReport';

const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');

function Factors({ title, items }: { title: string; items: unknown }): JSX.Element {
  const list = asList(items).filter((item): item is string => typeof item === 'string');
  return (
    <section class="library-factors">
      <h4>{translate(title)}</h4>
      {list.length === 0 ? (
        <p>{translate('暂无')}</p>
      ) : (
        list.map((item, index) => <p key={index}>· {item}</p>)
      )}
    </section>
  );
}

function Messages({ report }: { report: StoredReport }): JSX.Element | null {
  if (report.messages.length === 0) return null;
  return (
    <details class="library-messages">
      <summary>{translate('当时的追问')}</summary>
      {report.messages.map((message, index) => (
        <div key={index} class={`library-message is-${message.role}`}>
          <b>{message.role === 'user' ? translate('你') : 'AI'}</b>
          {message.role === 'user' ? (
            <p>{message.text}</p>
          ) : (
            <ReportHtml html={renderStoredHtml(message.text, report.context)} />
          )}
        </div>
      ))}
    </details>
  );
}

// Without an execution plan or a report text: the current plan, else the reference plans.
function OlderPlans(props: { shown: Loose; symbol: string; school: string; price: number | null }) {
  const { shown, symbol, school, price } = props;
  const reference = price ?? undefined;
  if (asRecord(shown.current_plan))
    return (
      <CurrentPlanCard
        plan={shown.current_plan}
        symbol={symbol}
        reading={shown.market_reading}
        referencePrice={reference}
      />
    );
  const plans = asList(shown.plans);
  if (plans.length > 0)
    return (
      <>
        {plans.map((plan, index) => (
          <PlanCard key={index} plan={plan} symbol={symbol} school={school} referencePrice={reference} />
        ))}
      </>
    );
  const single = asRecord(shown.trade_plan);
  if (single && single.direction !== undefined && single.direction !== null && single.direction !== '')
    return <PlanCard plan={single} symbol={symbol} school={school} referencePrice={reference} />;
  return null;
}

export function StoredReportPane({ preview, data }: { preview: Loose; data: unknown }): JSX.Element | null {
  const report = useMemo(() => readStoredReport(data, preview), [data, preview]);
  const html = useMemo(
    () => (report && report.reportText !== '' ? renderStoredHtml(report.reportText, report.context) : null),
    [report],
  );
  if (!report) return null;
  const { shown, packet, referencePrice } = report;
  const symbol = textOf(preview.symbol) || textOf(packet.symbol);
  const school = textOf(preview.school) || report.context.school;
  const time = storedTimeText(preview.analyzed_at);
  const timeframe = textOf(packet.timeframe) || textOf(preview.timeframe);
  const executionPlan = asRecord(shown.execution_plan);
  const invalidation = textOf(shown.invalidation);
  const bulls = asList(shown.bull_factors);
  const bears = asList(shown.bear_factors);
  return (
    <article class="library-report" data-stored-report={String(preview.id)}>
      <h3>{`${symbol} · ${school}`}</h3>
      <p class="library-report-time">
        {time ?? translate('时间未知')}
        {referencePrice !== null && `${translate(' · 当时价格 ')}${formatPrice(referencePrice, symbol)}`}
      </p>
      <p class="library-report-note">{translate('历史快照，当前是否有效需重新检查。')}</p>
      {textOf(shown.summary) && <p class="library-report-summary">{textOf(shown.summary)}</p>}
      {executionPlan && (
        <ExecutionPlanCard
          plan={executionPlan}
          symbol={symbol}
          school={school}
          timeframe={timeframe}
          note={translate('当时的方案快照')}
          referencePrice={referencePrice ?? undefined}
        />
      )}
      {html ? (
        <section class="library-report-text" data-stored-report-text>
          <ReportHtml html={html} />
        </section>
      ) : (
        !executionPlan && <OlderPlans shown={shown} symbol={symbol} school={school} price={referencePrice} />
      )}
      {invalidation && (
        <p class="library-report-invalidation">{`${translate('推翻条件：')}${invalidation}`}</p>
      )}
      {(bulls.length > 0 || bears.length > 0) && (
        <div class="library-factor-lists">
          <Factors title="看多因素" items={bulls} />
          <Factors title="看空因素" items={bears} />
        </div>
      )}
      <Messages report={report} />
    </article>
  );
}
