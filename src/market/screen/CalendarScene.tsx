// The calendar scene: every visible macro event with its values, tag and what it means.
import type { JSX } from 'preact';
import { translate } from '../../core/language/language';
import { macroImpactText, type MacroEvent } from '../../news/kit';
import type { MarketNews } from './marketNews';

interface Props {
  news: MarketNews;
  openMacro(event: MacroEvent): void;
  back(): void;
}

function tagOf(event: MacroEvent): string {
  if (event.status === 'published') return '已公布';
  if (event.status === 'awaiting_official_result') return '待同步';
  return event.importance === 'high' ? '高' : '中';
}

function whenText(event: MacroEvent): string {
  let text = event.date_cn;
  if (event.time) text += ` ${event.time}`;
  if (event.category) text += ` · ${event.category}`;
  if (!event.time && (event.display_timezone || 'America/New_York') === 'America/New_York')
    text += ` · ${translate('美东日期')}`;
  if (event.status === 'awaiting_official_result') text += ` · ${translate('结果待同步')}`;
  return text;
}

function Row({ event, onOpen }: { event: MacroEvent; onOpen(): void }) {
  const published = event.status === 'published';
  const value = (label: string, text: string, title?: string) => (
    <span class="mk-value" title={title}>
      <small>{translate(label)}</small>
      {text || '—'}
    </span>
  );
  return (
    <li
      class={`mk-cal-row${event.pinned ? ' is-pinned' : ''}`}
      role="button"
      tabIndex={0}
      data-id={event.id}
      onClick={onOpen}
      onKeyDown={(key) => {
        if (key.key !== 'Enter' && key.key !== ' ') return;
        key.preventDefault();
        onOpen();
      }}
    >
      <div class="mk-cal-main">
        <span class="mk-cal-title">{event.title}</span>
        <span class="mk-cal-when">{whenText(event)}</span>
        <span class="mk-cal-impact">{translate(macroImpactText(event))}</span>
      </div>
      <div class="mk-cal-values" aria-label={event.value_label || translate('宏观数值')}>
        {value('前值', event.previous)}
        {value('预期', event.forecast)}
        {event.prediction &&
          value('参考预测', event.prediction, event.metrics[0]?.prediction_source || undefined)}
        {published && value('实际', event.actual)}
      </div>
      <span class={`mk-cal-tag tag-${event.status}${event.importance === 'high' ? ' is-high' : ''}`}>
        {translate(tagOf(event))}
      </span>
    </li>
  );
}

export function CalendarScene({ news, openMacro, back }: Props): JSX.Element {
  const events = news.visibleMacro.value;
  const state = news.sources.macro.state.value;
  return (
    <section class="mk-scene" aria-labelledby="mk-calendar-title">
      <header class="mk-scene-head">
        <button type="button" class="mk-back" aria-label={translate('返回市场')} onClick={back}>
          ‹
        </button>
        <div>
          <h2 id="mk-calendar-title">{translate('宏观日历')}</h2>
          <p>{translate('关注即将公布的重要数据。')}</p>
        </div>
      </header>
      <section class="mk-card mk-calendar">
        <header class="mk-card-head">
          <h3>{translate('宏观日历')}</h3>
          {state.error && events.length > 0 && (
            <button type="button" class="mk-link" onClick={() => void news.sources.macro.load(true)}>
              {translate('更新失败 · 重试')}
            </button>
          )}
        </header>
        <p class="mk-note">{translate('公布时间为北京时间；无具体时刻的美联储会议按美东日期列出。')}</p>
        {events.length > 0 ? (
          <ul
            class="mk-cal-list"
            role="region"
            aria-label={translate('宏观日历，上下滑动查看全部事件')}
            tabIndex={0}
          >
            {events.map((event) => (
              <Row key={event.id} event={event} onOpen={() => openMacro(event)} />
            ))}
          </ul>
        ) : state.loading ? (
          <div class="mk-skeleton" aria-busy="true">
            <span />
            <span />
            <span />
          </div>
        ) : state.error ? (
          <p class="mk-empty">
            {translate('暂时无法更新 ')}
            <button type="button" class="mk-link" onClick={() => void news.sources.macro.load(true)}>
              {translate('重试')}
            </button>
          </p>
        ) : (
          <p class="mk-empty">{translate('数据采集中')}</p>
        )}
      </section>
    </section>
  );
}
