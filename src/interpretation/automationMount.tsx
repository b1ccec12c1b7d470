// Under WebDriver automation only, until the interpretation panel exists: shows an analyze result the
// way the panel will, in a test container over the page. The report goes through renderReport and
// ReportHtml (and, when asked, the streaming path as well), the plans through the card of their format.
import type { JSX } from 'preact';
import { render } from 'preact';
import { setThemeChoice, type ThemeChoice } from '../core/shell/theme';
import type { Board } from './board';
import { CurrentPlanCard } from './CurrentPlanCard';
import { ExecutionPlanCard } from './ExecutionPlanCard';
import { fullPlanText } from './fullPlanText';
import { ANALYZE_PATH, analyzeRequest, newRequestId } from './interpretationClient';
import { interpretationClient } from './interpretationService';
import { PlanCard } from './PlanCard';
import { asList, asRecord, type Loose } from './planRules';
import { reportTextOf } from './reportDigest';
import { ReportHtml } from './ReportHtml';
import { renderReport, renderServiceHtml } from './reportRender';
import { softenIctWording, termsContextOf, translateFields } from './reportTerms';

export const MOUNT_ID = 'qv-automation-interpretation';

// What a mounted view is made of: an analyze result as the service sends it, and the board asked for.
export interface MountedResult {
  analysis: unknown;
  packet?: unknown;
  history_id?: unknown;
  analyzed_at?: unknown;
}

export interface MountOptions {
  // Also show the report through the streaming path, below the report.
  streaming?: boolean;
}

export type MountOutcome = { ok: true; format: string } | { ok: false; message: string };

function PlanCards({
  result,
  board,
  onReanalyze,
}: {
  result: MountedResult;
  board: Board;
  onReanalyze: () => void;
}) {
  const raw = asRecord(result.analysis) ?? {};
  const packet = asRecord(result.packet) ?? {};
  const context = termsContextOf(raw);
  // The cards read the translated and softened analysis; the full text, the analysis as received.
  const shown = softenIctWording(translateFields(raw, context), context.school) as Loose;
  const symbol = typeof packet.symbol === 'string' ? packet.symbol : board.symbol;
  const school = typeof packet.school === 'string' ? packet.school : board.school;
  const fullText = () =>
    fullPlanText({
      analysis: raw,
      packet,
      symbol,
      school,
      timeframe: board.timeframe,
      analyzedAt: result.analyzed_at,
      reportId: result.history_id,
      now: Date.now(),
    });
  const referencePrice = packet.reference_price;
  if (asRecord(shown.execution_plan)) {
    return (
      <ExecutionPlanCard
        plan={shown.execution_plan}
        symbol={symbol}
        school={school}
        timeframe={board.timeframe}
        referencePrice={referencePrice}
        canReanalyze
        onReanalyze={onReanalyze}
        fullText={fullText}
      />
    );
  }
  if (asRecord(shown.current_plan)) {
    return (
      <CurrentPlanCard
        plan={shown.current_plan}
        symbol={symbol}
        reading={shown.market_reading}
        referencePrice={referencePrice}
        fullText={fullText}
      />
    );
  }
  const plans = asRecord(shown.trade_plan) ? [shown.trade_plan] : asList(shown.plans);
  return (
    <>
      {plans.map((plan, index) => (
        <PlanCard
          key={index}
          plan={plan}
          symbol={symbol}
          school={school}
          referencePrice={referencePrice}
          fullText={index === 0 ? fullText : undefined}
        />
      ))}
    </>
  );
}

function formatOf(analysis: unknown): string {
  const record = asRecord(analysis) ?? {};
  for (const key of ['execution_plan', 'current_plan', 'trade_plan']) if (asRecord(record[key])) return key;
  return Array.isArray(record.plans) ? 'plans' : 'none';
}

function MountedView(props: {
  result: MountedResult;
  board: Board;
  options: MountOptions;
  onReanalyze: () => void;
}): JSX.Element {
  const { result, board, options } = props;
  const text = reportTextOf(result.analysis);
  const context = termsContextOf(result.analysis);
  return (
    <div class="automation-interpretation" style={{ display: 'grid', gap: '16px', maxWidth: '820px' }}>
      <section data-part="report">
        <ReportHtml html={renderReport(text, context)} />
      </section>
      {options.streaming && (
        <section data-part="streaming">
          <ReportHtml html={renderServiceHtml(text, context, false, true)} />
        </section>
      )}
      <section data-part="plans">
        <PlanCards result={result} board={board} onReanalyze={props.onReanalyze} />
      </section>
    </div>
  );
}

function container(): HTMLElement {
  const found = document.getElementById(MOUNT_ID);
  if (found) return found;
  const element = document.createElement('div');
  element.id = MOUNT_ID;
  element.dataset.reanalyze = '0';
  // Over the whole page in the page's own colours, so a screenshot of the window shows it alone.
  Object.assign(element.style, {
    position: 'fixed',
    inset: '0',
    overflow: 'auto',
    zIndex: '2147483000',
    padding: '16px',
    boxSizing: 'border-box',
    background: 'var(--qv-bg)',
    color: 'var(--qv-text)',
  });
  document.body.append(element);
  return element;
}

// Shows a result (a fixture, or one the service just answered) in the test container.
export function mountResult(result: MountedResult, board: Board, options: MountOptions = {}): MountOutcome {
  const target = container();
  render(null, target);
  target.dataset.reanalyze = '0';
  const onReanalyze = () => {
    target.dataset.reanalyze = String(Number(target.dataset.reanalyze) + 1);
  };
  render(<MountedView result={result} board={board} options={options} onReanalyze={onReanalyze} />, target);
  return { ok: true, format: formatOf(result.analysis) };
}

// Runs a real analysis through the real client and shows its result.
export async function analyseAndMount(board: Board, options: MountOptions = {}): Promise<MountOutcome> {
  try {
    const result = await interpretationClient.requestInterpretation(ANALYZE_PATH, {
      method: 'POST',
      body: analyzeRequest(board, newRequestId()),
    });
    return mountResult(result, board, options);
  } catch (error) {
    return { ok: false, message: error instanceof Error ? error.message : String(error) };
  }
}

export function unmount(): void {
  const found = document.getElementById(MOUNT_ID);
  if (found) {
    render(null, found);
    found.remove();
  }
}

export function setTheme(choice: ThemeChoice): void {
  setThemeChoice(choice);
}
