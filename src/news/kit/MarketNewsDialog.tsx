// The reader dialog: a news article's full text, a macro event's details or a plain text. A modal
// labelled by its title; the dialog manager closes it on Escape, keeps Tab inside and gives focus
// back on close. Service texts are shown as text nodes only, never through `translate`.
import type { JSX } from 'preact';
import { useEffect, useMemo } from 'preact/hooks';
import { translate } from '../../core/language/language';
import { dispatchAppEvent } from '../../core/appEvents';
import { openExternal } from '../../core/desktop/externalLinks';
import { splitParagraphs } from './paragraphs';
import { macroImpactText } from './macroCalendar';
import { macroDateParts, macroStatusText, orMissing } from './macroTexts';
import { formatBeijing } from './newsTime';
import { topicLabel, usableLink, type MacroEvent, type RelatedSource } from './newsRecords';
import type { ArticleView, InfoView, MacroView, NewsReader } from './newsReader';
import './newsReader.css';

let dialogCount = 0;

// Opens an address in the browser; a refusal (for example an http link) shows as a toast.
export function openLink(url: string): void {
  openExternal(url).catch((error: unknown) => {
    const message = (error as { message?: unknown } | null)?.message;
    dispatchAppEvent(
      'qv:toast',
      typeof message === 'string' && message ? message : translate('无法打开链接'),
    );
  });
}

function ExternalLink({
  href,
  children,
  class: className,
}: {
  href: string;
  children: string;
  class?: string;
}) {
  return (
    <a
      class={className}
      href={href}
      rel="noreferrer noopener"
      onClick={(event) => {
        // The page never navigates: the browser gets the address, and no other listener opens it again.
        event.preventDefault();
        event.stopPropagation();
        openLink(href);
      }}
    >
      {children}
    </a>
  );
}

function hostOf(url: string): string {
  try {
    return new URL(url).hostname.replace(/^www\./i, '');
  } catch {
    return '';
  }
}

function MetaLine({
  source,
  link,
  topic,
  time,
}: {
  source: string;
  link: string | null;
  topic?: string;
  time: number;
}) {
  return (
    <p class="nw-meta">
      {source && link ? (
        <ExternalLink class="nw-source-link" href={link}>
          {`${translate('查看 ')}${source}${translate('原文（新窗口）')}`}
        </ExternalLink>
      ) : source ? (
        <span class="nw-source">{source}</span>
      ) : null}
      {topic !== undefined && <span class="nw-topic">{translate(topicLabel(topic))}</span>}
      {Number.isFinite(time) && (
        <span class="nw-time">{`${formatBeijing(time, 'date-time')} · ${translate('北京时间')}`}</span>
      )}
    </p>
  );
}

function Related({ sources }: { sources: RelatedSource[] }) {
  if (sources.length === 0) return null;
  return (
    <footer class="nw-related">
      <h3>{translate('相关报道')}</h3>
      <ul>
        {sources.map((source) => (
          <li key={source.url}>
            <ExternalLink class="nw-related-link" href={source.url}>
              {`${source.source || hostOf(source.url) || translate('原始报道')} · ${source.title || translate('查看这条报道')} ↗`}
            </ExternalLink>
          </li>
        ))}
      </ul>
    </footer>
  );
}

function ArticleBody({ view, reader }: { view: ArticleView; reader: NewsReader }) {
  const paragraphs = useMemo(() => splitParagraphs(view.content), [view.content]);
  return (
    <>
      <MetaLine source={view.source} link={view.link} topic={view.topic} time={view.published_ms} />
      <div class="nw-body">
        {paragraphs.length > 0 ? (
          paragraphs.map((paragraph, index) => <p key={index}>{paragraph}</p>)
        ) : (
          <p class="nw-muted">{translate('正在读取内容')}</p>
        )}
      </div>
      {view.loading && <p class="nw-note">{translate('正在补齐正文，已有内容可先阅读。')}</p>}
      {view.pending && !view.loading && (
        <p class="nw-note">{translate('译文正在准备，当前展示已有内容。')}</p>
      )}
      {view.failed && <p class="nw-note nw-error">{translate('暂时无法读取正文，可重试。')}</p>}
      {(view.failed || (view.pending && !view.loading)) && (
        <button type="button" class="qv-button nw-reload" onClick={() => reader.reload()}>
          {translate('重新读取正文')}
        </button>
      )}
      <Related sources={view.related} />
    </>
  );
}

function Value({ label, value, source }: { label: string; value: string; source?: string }) {
  return (
    <div class="nw-value">
      <dt>{translate(label)}</dt>
      <dd>
        {orMissing(value)}
        {source ? <small>{` · ${source}`}</small> : null}
      </dd>
    </div>
  );
}

function MacroBody({ event }: { event: MacroEvent }) {
  const date = macroDateParts(event);
  const awaiting = event.status === 'awaiting_official_result';
  const sourceLink = usableLink(event.source_url);
  // An event without metric rows shows its own figures as one.
  const metrics =
    event.metrics.length > 0 || !(event.previous || event.forecast || event.actual || event.prediction)
      ? event.metrics
      : [
          {
            indicator: event.title,
            label: event.value_label,
            previous: event.previous,
            previous_source: '',
            forecast: event.forecast,
            forecast_source: '',
            actual: event.actual,
            actual_source: '',
            prediction: event.prediction,
            prediction_source: '',
          },
        ];
  return (
    <>
      <p class="nw-meta">
        <span class={`nw-status nw-status-${event.status}`}>{translate(macroStatusText(event))}</span>
        {event.source_name && sourceLink ? (
          <ExternalLink class="nw-source-link" href={sourceLink}>
            {`${translate('查看 ')}${event.source_name}${translate('原文（新窗口）')}`}
          </ExternalLink>
        ) : event.source_name ? (
          <span class="nw-source">{event.source_name}</span>
        ) : null}
      </p>
      <section class="nw-section">
        <h3>{translate('计划时间')}</h3>
        <p>
          {date.value}
          {translate(date.note)}
        </p>
        {event.period && <p class="nw-muted">{`${translate('统计期 / 会议： ')}${event.period}`}</p>}
        {awaiting && <p class="nw-note">{translate('已到计划公布时间，等待发布结果。')}</p>}
      </section>
      {metrics.map((metric, index) => (
        <section class="nw-section nw-metric" key={index}>
          <h3>{metric.label || metric.indicator || event.title}</h3>
          <dl>
            <Value label="前值" value={metric.previous} source={metric.previous_source} />
            <Value label="市场预期" value={metric.forecast} source={metric.forecast_source} />
            <Value label="实际公布" value={metric.actual} />
          </dl>
          {metric.prediction && (
            <p class="nw-muted">
              {`${translate('参考预测 ')}${metric.prediction}${metric.prediction_source ? ` · ${metric.prediction_source}` : ''}`}
            </p>
          )}
          {metric.actual_source && (
            <p class="nw-muted">{`${translate('公布来源：')}${metric.actual_source}`}</p>
          )}
        </section>
      ))}
      {event.why && (
        <section class="nw-section">
          <h3>{translate('为什么关注')}</h3>
          <p>{event.why}</p>
        </section>
      )}
      <section class="nw-section">
        <h3>{translate('观察重点')}</h3>
        <p>{translate(macroImpactText(event))}</p>
      </section>
      {awaiting && (
        <p class="nw-note">{translate('已到计划时间，公布结果正在同步；没有可靠数值前不会显示为已公布。')}</p>
      )}
      <p class="nw-muted nw-footnote">{translate('市场预期与参考预测分别标注；未获取到的数值显示为 —。')}</p>
      <p class="nw-muted nw-footnote">
        {translate('预期为市场共识，参考预测来自所标注的数据来源；未提供的数值显示 —。')}
      </p>
    </>
  );
}

function InfoBody({ view }: { view: InfoView }) {
  return (
    <>
      <p class="nw-meta">
        <span class="nw-source">{translate(view.source)}</span>
      </p>
      <div class="nw-body nw-plain">{view.content}</div>
    </>
  );
}

function titleOf(view: ArticleView | MacroView | InfoView): { text: string; translated: boolean } {
  if (view.mode === 'macro') return { text: view.event.title, translated: false };
  if (view.title) return { text: view.title, translated: false };
  return { text: translate('新闻详情'), translated: true };
}

interface Props {
  reader: NewsReader;
  active: boolean;
  macroEvents: readonly MacroEvent[];
}

export function MarketNewsDialog({ reader, active, macroEvents }: Props): JSX.Element | null {
  const id = useMemo(() => `nw-title-${(dialogCount += 1)}`, []);
  useEffect(() => {
    if (!active) reader.close();
  }, [active, reader]);
  useEffect(() => () => reader.close(), [reader]);
  // A macro event shown while the calendar changes is shown again with its new values.
  useEffect(() => {
    const shown = reader.view.peek();
    if (shown?.mode !== 'macro') return;
    const fresh = macroEvents.find((event) => event.id === shown.event.id);
    if (fresh && JSON.stringify(fresh) !== JSON.stringify(shown.event)) reader.openMacro(fresh);
  }, [macroEvents, reader]);

  const view = reader.view.value;
  if (!view || !active) return null;
  const title = titleOf(view);
  return (
    <div class="nw-layer">
      <div class="nw-mask" onClick={() => reader.close()} />
      <section class="nw-dialog" role="dialog" aria-modal="true" aria-labelledby={id} data-mode={view.mode}>
        <header class="nw-head">
          <span class="nw-kicker">{translate(view.mode === 'macro' ? '宏观日历' : '市场快讯')}</span>
          <button
            type="button"
            class="nw-m-x"
            aria-label={translate('关闭详情')}
            onClick={() => reader.close()}
          >
            ×
          </button>
        </header>
        <h2 id={id} class="nw-title">
          {title.text}
        </h2>
        <div class="nw-scroll">
          {view.mode === 'news' && <ArticleBody view={view} reader={reader} />}
          {view.mode === 'macro' && <MacroBody event={view.event} />}
          {view.mode === 'info' && <InfoBody view={view} />}
        </div>
      </section>
    </div>
  );
}
