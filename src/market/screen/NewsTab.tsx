// The market screen's news tab: the macro strip, the featured carousel, the newest archive items,
// the next macro events and the delay note.
import type { JSX } from 'preact';
import { translate } from '../../core/language/language';
import {
  formatBeijing,
  topicLabel,
  type EventHighlight,
  type MacroEvent,
  type NewsItem,
} from '../../news/kit';
import { FeaturedNews } from './FeaturedNews';
import { newestItems } from './archiveList';
import type { MarketNews } from './marketNews';

const FEATURED_COUNT = 6;
const EVENT_COUNT = 8;
const MACRO_COUNT = 3;

interface Props {
  news: MarketNews;
  active: boolean;
  index: number;
  dialogOpen: boolean;
  pause: number;
  onIndex(index: number): void;
  openArticle(item: NewsItem): void;
  openMacro(event: MacroEvent): void;
  openHighlight(item: EventHighlight): void;
  showAll(): void;
  showCalendar(): void;
}

export function NewsRow({ item, onOpen }: { item: NewsItem; onOpen(): void }): JSX.Element {
  return (
    <li class="mk-row" data-id={item.id} data-published={item.published_ms}>
      <button type="button" class="mk-row-button" onClick={onOpen}>
        <span class="mk-row-meta">
          <span class="mk-time">{formatBeijing(item.published_ms, 'month-day-time')}</span>
          <span class="mk-topic">{translate(topicLabel(item.topic))}</span>
          {item.source && <span class="mk-source">{item.source}</span>}
        </span>
        <span class="mk-row-title">{item.title}</span>
        {item.summary && <span class="mk-row-summary">{item.summary}</span>}
      </button>
    </li>
  );
}

// The number and the unit are translated apart: "30分钟后" reads "30 min from now".
function badgeText(item: EventHighlight): string {
  if (item.minutesAhead !== undefined) return `${item.minutesAhead}${translate('分钟后')}`;
  return item.badge ? translate(item.badge) : '';
}

function valueOr(value: string): string {
  return value || '—';
}

// "前值 x", "预期 y" and "实际 z", joined by ideographic spaces (U+3000).
export function macroValuesLine(event: MacroEvent): string {
  const parts = [
    `${translate('前值 ')}${valueOr(event.previous)}`,
    `${translate('预期 ')}${valueOr(event.forecast)}`,
  ];
  if (event.actual) parts.push(`${translate('实际 ')}${event.actual}`);
  return parts.join('\u3000');
}

export function NewsTab(props: Props): JSX.Element {
  const { news } = props;
  const highlights = news.highlights.value;
  const strip = highlights.find((item) => item.kind === 'macro');
  const featured = highlights.filter((item) => item.kind === 'news').slice(0, FEATURED_COUNT);
  const index = Math.min(props.index, Math.max(0, featured.length - 1));
  const events = newestItems(news.latest.value, EVENT_COUNT);
  const macro = news.visibleMacro.value.slice(0, MACRO_COUNT);
  const loading = Object.values(news.sources).some((source) => source.state.value.loading);
  return (
    <div class="mk-news">
      {strip?.event && (
        <button type="button" class="mk-strip" onClick={() => strip.event && props.openMacro(strip.event)}>
          <span class="mk-strip-sign" aria-hidden="true">
            ◷
          </span>
          <span class="mk-strip-head">{`${badgeText(strip)} · ${strip.title}`}</span>
          <span class="mk-strip-summary">{strip.summary}</span>
          <span class="mk-strip-more" aria-hidden="true">
            ›
          </span>
        </button>
      )}
      <section class="mk-card mk-featured" aria-labelledby="mk-featured-title">
        <header class="mk-card-head">
          <h2 id="mk-featured-title">{translate('重点快讯')}</h2>
          <span class="mk-position">
            {featured.length >= 2 ? `${index + 1} / ${featured.length}` : translate('持续更新')}
          </span>
        </header>
        <FeaturedNews
          items={featured}
          active={props.active}
          index={index}
          dialogOpen={props.dialogOpen}
          loading={loading}
          now={news.clock.value}
          pause={props.pause}
          onOpen={props.openHighlight}
          onIndex={props.onIndex}
          onRetry={() => news.refresh(true)}
        />
      </section>
      <div class="mk-columns">
        <section class="mk-card" aria-labelledby="mk-events-title">
          <header class="mk-card-head">
            <h2 id="mk-events-title">{translate('正在推进的事件')}</h2>
            <button type="button" class="mk-link" onClick={props.showAll}>
              {translate('全部快讯 ›')}
            </button>
          </header>
          {events.length > 0 ? (
            <ul class="mk-list">
              {events.map((item) => (
                <NewsRow key={item.id} item={item} onOpen={() => props.openArticle(item)} />
              ))}
            </ul>
          ) : (
            <p class="mk-empty">{translate('新的快讯发布后会在这里更新。')}</p>
          )}
        </section>
        <section class="mk-card" aria-labelledby="mk-macro-title">
          <header class="mk-card-head">
            <h2 id="mk-macro-title">{translate('近期宏观')}</h2>
            <button type="button" class="mk-link" onClick={props.showCalendar}>
              {translate('完整日历 ›')}
            </button>
          </header>
          {macro.length > 0 ? (
            <ul class="mk-list">
              {macro.map((event) => (
                <li class="mk-row" key={event.id}>
                  <button type="button" class="mk-row-button" onClick={() => props.openMacro(event)}>
                    <span class="mk-row-title">{event.title}</span>
                    <span class="mk-row-meta">{[event.date_cn, event.time].filter(Boolean).join(' ')}</span>
                    <span class="mk-row-values">{macroValuesLine(event)}</span>
                  </button>
                </li>
              ))}
            </ul>
          ) : (
            <p class="mk-empty">{translate('近期暂无已收录的宏观事件。')}</p>
          )}
        </section>
      </div>
      {news.anyError.value && (
        <p class="mk-delay" role="status">
          {translate('部分内容更新延迟，已保留现有消息。')}
          <button type="button" class="mk-link" onClick={() => news.refresh(true)}>
            {translate('重试')}
          </button>
        </p>
      )}
    </div>
  );
}
