// The news scene: every news item of the archive, newest first, page by page.
import type { JSX } from 'preact';
import { translate } from '../../core/language/language';
import type { NewsItem } from '../../news/kit';
import { NewsRow } from './NewsTab';
import type { MarketNews } from './marketNews';

interface Props {
  news: MarketNews;
  openArticle(item: NewsItem): void;
  back(): void;
}

export function NewsScene({ news, openArticle, back }: Props): JSX.Element {
  const archive = news.archive.value;
  const empty = archive.items.length === 0;
  return (
    <section class="mk-scene" aria-labelledby="mk-news-title">
      <header class="mk-scene-head">
        <button type="button" class="mk-back" aria-label={translate('返回市场')} onClick={back}>
          ‹
        </button>
        <div>
          <h2 id="mk-news-title">{translate('全部快讯')}</h2>
          <p>{translate('按发布时间，最新在前。')}</p>
        </div>
        <button type="button" class="qv-button" onClick={() => void news.loadArchive(false)}>
          {translate('刷新')}
        </button>
      </header>
      {empty ? (
        <p class="mk-empty">{translate(archive.loading ? '正在读取快讯…' : '暂无可显示的快讯。')}</p>
      ) : (
        <ul class="mk-list mk-archive">
          {archive.items.map((item) => (
            <NewsRow key={item.id} item={item} onOpen={() => openArticle(item)} />
          ))}
        </ul>
      )}
      {archive.failed && (
        <p class="mk-delay" role="status">
          {translate('快讯读取失败。')}
          <button type="button" class="mk-link" onClick={() => void news.loadArchive(!empty)}>
            {translate('重试')}
          </button>
        </p>
      )}
      {archive.hasMore && !empty && (
        <button
          type="button"
          class="qv-button mk-more"
          disabled={archive.loading}
          onClick={() => void news.loadArchive(true)}
        >
          {translate(archive.loading ? '读取中…' : '加载更早的快讯')}
        </button>
      )}
    </section>
  );
}
