// What a current plan stands on: the reading of the board, the diagnosis with its evidence, the funds
// picture at analysis time and the role of each period.
import type { JSX } from 'preact';
import { translate } from '../core/language/language';
import { asList, asRecord, isPresent, type Loose } from './planRules';
import { Collapsed, Line, textOf, timeframeLabel } from './PlanStateSummary';

const wholeNumber = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });

function signed(value: unknown): string {
  const number = Number(value);
  if (!isPresent(value) || !Number.isFinite(number)) return textOf(value);
  return number > 0 ? `+${textOf(value)}` : textOf(value);
}

function Reading({ reading }: { reading: Loose }) {
  const overview = textOf(asRecord(reading.overview)?.text);
  return (
    <div class="plan-reading">
      {overview && (
        <p>
          <b>{overview}</b>
        </p>
      )}
      {asList(reading.periods).map((period, index) => (
        <Line key={index} text={asRecord(period)?.text} />
      ))}
      <Line text={asRecord(reading.structure)?.text} />
      <Line text={asRecord(reading.funds)?.text} />
      <Line text={asRecord(reading.order_reason)?.text} />
    </div>
  );
}

function flowLine(group: Loose): string {
  const net = Number(group.net_quote);
  const side = net >= 0 ? '主动买入' : '主动卖出';
  const minutes = Math.round(Number(group.min_observed_span_ms) / 60_000);
  return (
    `${translate('近1小时已采集主动成交 · ')}${textOf(group.sources)}${translate('个来源 · 净')}${translate(side)} ` +
    `${Number.isFinite(net) ? wholeNumber.format(Math.abs(net)) : '—'} ${textOf(group.currency)}` +
    `${translate('；最短采集跨度 ')}${Number.isFinite(minutes) ? minutes : '—'}${translate('分钟。')}`
  );
}

function PublicMarket({ market }: { market: Loose }) {
  const groups = asList(asRecord(market.flow)?.groups)
    .map(asRecord)
    .filter((group): group is Loose => group !== undefined);
  const accounts = asList(market.accounts).length;
  const liquidations = asList(asRecord(market.liquidations)?.live_sources).length;
  return (
    <Collapsed title="首页同币种数据核对">
      {groups.map((group, index) => (
        <p key={index}>{flowLine(group)}</p>
      ))}
      <p>
        {`${translate('有效账户比来源 ')}${accounts}${translate('个；爆仓采集连接 ')}${liquidations}` +
          translate('个。账户比按交易所分别核对；公开爆仓可能漏报。')}
      </p>
      <p>{translate('这些数据辅助核对盘面，不直接产生挂单价位；不同报价币种分别统计。')}</p>
    </Collapsed>
  );
}

function Diagnosis({ plan }: { plan: Loose }) {
  const diagnosis = asRecord(plan.diagnosis) ?? {};
  const funds = asRecord(plan.funds_context) ?? {};
  const priceOi = asRecord(funds.price_oi);
  const market = asRecord(funds.public_market);
  return (
    <Collapsed title="盘面结构与数据依据">
      <Line text={diagnosis.title} />
      {asList(diagnosis.evidence).map((value, index) => {
        const evidence = asRecord(value) ?? {};
        const change = evidence.kind === 'closed_price' ? `（${signed(evidence.change_pct)}%）` : '';
        return <p key={index}>{`${textOf(evidence.text)}${change}`}</p>;
      })}
      {asList(diagnosis.counterevidence).map((text, index) => (
        <p key={index}>{`${translate('需核对：')}${textOf(text)}`}</p>
      ))}
      {priceOi && (
        <p>
          {`${translate('分析时资金面 · ')}${textOf(priceOi.window_h)}${translate('小时：价格 ')}` +
            `${signed(priceOi.price_chg_pct)}${translate('%、OI ')}${signed(priceOi.oi_chg_pct)}%。` +
            textOf(priceOi.explanation)}
        </p>
      )}
      {market && <PublicMarket market={market} />}
    </Collapsed>
  );
}

function PeriodRoles({ roles }: { roles: unknown[] }) {
  return (
    <div class="plan-periods">
      <h4>{translate('分析周期分工')}</h4>
      {roles.map((value, index) => {
        const role = asRecord(value) ?? {};
        const unavailable = role.state === 'unavailable';
        return (
          <p key={index} class={unavailable ? 'plan-muted' : undefined}>
            {`${translate(timeframeLabel(role.timeframe))} · ${textOf(role.role)}`}
            {unavailable ? translate('（数据不足）') : ''}
          </p>
        );
      })}
    </div>
  );
}

export function CurrentPlanEvidence({
  plan,
  reading,
}: {
  plan: Loose;
  reading: Loose | undefined;
}): JSX.Element {
  const roles = asList(plan.period_roles);
  return (
    <>
      {reading && <Reading reading={reading} />}
      {(isPresent(plan.diagnosis) || isPresent(plan.funds_context)) && <Diagnosis plan={plan} />}
      {roles.length > 0 && <PeriodRoles roles={roles} />}
    </>
  );
}
