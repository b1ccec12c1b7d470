// The text behind "复制完整方案": the plan as the service delivered it (no term rewriting), with the
// state it has at the time of viewing, every price exact. It leaves the application through the
// clipboard, so control characters are taken out of every service text put into it.
import { entryCopyText, exactNumberText, targetCopyText, targetZone } from './exactNumber';
import {
  asList,
  asRecord,
  isPresent,
  leadScenario,
  ownDeadline,
  parseDeadline,
  planState,
  planTargets,
  scenarioState,
  type Loose,
  type PlanState,
} from './planRules';
import { reportTextOf } from './reportDigest';

export interface FullPlanInput {
  analysis: unknown;
  packet?: unknown;
  // The card's own board, for a packet that does not name it.
  symbol?: string;
  school?: string;
  timeframe?: string;
  analyzedAt?: unknown;
  reportId?: unknown;
  now: number;
}

// U+0000–U+0008, U+000B, U+000C, U+000E–U+001F and U+007F; line feeds, tabs and carriage returns stay.
// eslint-disable-next-line no-control-regex -- matching control characters is the point
const CONTROL_CHARACTERS = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F]/g;
const NOT_RECORDED = '未记录';
const CLOSING_NOTE = '价位和时间来自原报告；查看时状态不代表已开仓或已获利。';

function cleanText(value: unknown): string {
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return typeof value === 'string' ? value.replace(CONTROL_CHARACTERS, '') : '';
}

const recorded = (value: unknown) => cleanText(value) || NOT_RECORDED;
const first = (...values: unknown[]) => values.find(isPresent);

interface PlanLineOptions {
  confirmation?: unknown;
  stop?: unknown;
}

function planLines(plan: Loose, state: PlanState, options: PlanLineOptions = {}): string[] {
  const lines = [`状态（查看时）：${state.label}`];
  const add = (label: string, value: unknown) => {
    const text = cleanText(value);
    if (text !== '') lines.push(label + text);
  };
  add('原始状态：', first(plan.status, plan.state, plan.stage));
  add('方向：', first(plan.direction, plan.side));
  add(
    '确认条件：',
    'confirmation' in options ? options.confirmation : first(plan.confirmation, plan.trigger),
  );
  add('暂不执行：', plan.blocked_reason);
  const hasZone = asList(plan.entry_zone).length > 0;
  if (hasZone || isPresent(plan.entry)) {
    const reference = hasZone && isPresent(plan.entry) ? `（参考价 ${exactNumberText(plan.entry)}）` : '';
    lines.push(`原入场参考：${entryCopyText(plan)}${reference}`);
  }
  const stop = 'stop' in options ? options.stop : plan.stop_loss;
  if (isPresent(stop)) lines.push(`原止损参考：${exactNumberText(stop)}`);
  const targets = planTargets(plan);
  if (targets.length === 0) lines.push('目标：未提供');
  for (const target of targets) {
    const reference =
      targetZone(target) && isPresent(target.price) ? `（参考价 ${exactNumberText(target.price)}）` : '';
    const rr = isPresent(target.rr) ? `；原 RR ${cleanText(target.rr)}` : '';
    lines.push(`目标${target.ordinal}：${targetCopyText(target)}${reference}${rr}`);
  }
  add('失效条件：', first(plan.cancellation, plan.invalidation));
  if (state.until !== null) {
    const own = ownDeadline(plan);
    const text = parseDeadline(own) === state.until ? cleanText(own) : new Date(state.until).toISOString();
    lines.push((state.scope === 'entry' ? '原入场条件截止：' : '原复核时间：') + text);
  }
  return lines;
}

function executionLines(plan: Loose, now: number): string[] {
  const lines = ['', '本次方案', `总状态（查看时）：${planState(plan, now, 'execution').label}`];
  const statuses = [plan.status, plan.state, plan.stage].filter(isPresent).map(cleanText);
  if (statuses.length > 0) lines.push(`原始总状态：${statuses.join(' / ')}`);
  if (isPresent(plan.assessment)) lines.push(cleanText(plan.assessment));
  if (isPresent(plan.action_label)) lines.push(`原动作说明：${cleanText(plan.action_label)}`);
  if (isPresent(plan.confirmation)) lines.push(`确认条件：${cleanText(plan.confirmation)}`);
  if (isPresent(ownDeadline(plan))) lines.push(`原计划截止：${cleanText(ownDeadline(plan))}`);
  const lead = leadScenario(plan);
  asList(plan.scenarios).forEach((value, index) => {
    const scenario = asRecord(value);
    if (!scenario) return;
    const role = scenario === lead ? '主方案' : '备选方案';
    lines.push('', `${role} ${index + 1} · ${cleanText(first(scenario.label, scenario.side))}`);
    const confirmation = first(scenario.confirmation, scenario.trigger) ?? plan.confirmation;
    const stop = first(scenario.stop, scenario.stop_loss);
    lines.push(...planLines(scenario, scenarioState(plan, scenario, now), { confirmation, stop }));
  });
  if (isPresent(plan.cancellation)) lines.push(`总失效条件：${cleanText(plan.cancellation)}`);
  return lines;
}

function currentLines(plan: Loose, now: number): string[] {
  const lines: string[] = [];
  if (isPresent(plan.reason)) lines.push('', `盘面条件：${cleanText(plan.reason)}`);
  for (const [side, value] of Object.entries(asRecord(plan.branches) ?? {})) {
    const branch = asRecord(value);
    if (!branch) continue;
    const role = side === plan.preferred_side ? '主方案' : '备选方案';
    lines.push('', `${role} · ${cleanText(first(branch.label, branch.side, side))}`);
    lines.push(...planLines(branch, planState(branch, now, 'branch')));
  }
  for (const [side, value] of Object.entries(asRecord(plan.supplemental_branches) ?? {})) {
    const branch = asRecord(value);
    if (!branch) continue;
    lines.push('', `补充结构参考 · ${cleanText(first(branch.label, branch.side, side))}`);
    lines.push(...planLines(branch, planState({ ...branch, execution_blocked: true }, now, 'branch')));
  }
  return lines;
}

function referencePlanLines(plans: Array<[string, Loose]>, now: number): string[] {
  return plans.flatMap(([key, plan]) => [
    '',
    `原方案 · ${cleanText(first(plan.label, key))}`,
    ...planLines(plan, planState(plan, now, 'branch')),
  ]);
}

function referencePlans(analysis: Loose): Array<[string, Loose]> {
  const plans = analysis.plans;
  const entries: Array<[string, unknown]> = Array.isArray(plans)
    ? plans.map((plan, index) => [String(index + 1), plan])
    : Object.entries(asRecord(plans) ?? {});
  const found = entries
    .map(([key, plan]): [string, Loose | undefined] => [key, asRecord(plan)])
    .filter((entry): entry is [string, Loose] => entry[1] !== undefined);
  if (found.length > 0) return found;
  const tradePlan = asRecord(analysis.trade_plan);
  return tradePlan ? [['trade_plan', tradePlan]] : [];
}

export function fullPlanText(input: FullPlanInput): string {
  const analysis = asRecord(input.analysis) ?? {};
  const packet = asRecord(input.packet) ?? {};
  const lines = [
    'RI Duda · 方案',
    `交易对：${recorded(first(packet.symbol, input.symbol))}`,
    `市场：${recorded(first(packet.market_type, packet.market))}`,
    `交易所：${recorded(packet.exchange)}`,
    `分析方法：${recorded(first(packet.school, input.school))}`,
    `分析周期：${recorded(first(packet.timeframe, input.timeframe))}`,
    `分析时间（原记录）：${recorded(input.analyzedAt)}`,
    `报告 ID：${recorded(input.reportId)}`,
  ];
  if (isPresent(packet.reference_price))
    lines.push(`分析时参考价：${exactNumberText(packet.reference_price)}`);
  if (isPresent(analysis.bias)) lines.push(`分析方向：${cleanText(analysis.bias)}`);
  if (isPresent(analysis.summary)) lines.push(`盘面解读：${cleanText(analysis.summary)}`);

  const execution = asRecord(analysis.execution_plan);
  const current = asRecord(analysis.current_plan);
  if (execution) lines.push(...executionLines(execution, input.now));
  else if (current) lines.push(...currentLines(current, input.now));
  else lines.push(...referencePlanLines(referencePlans(analysis), input.now));

  const report = cleanText(reportTextOf(analysis));
  if (report !== '') lines.push('', report);
  lines.push('', CLOSING_NOTE);
  return lines.join('\n');
}
