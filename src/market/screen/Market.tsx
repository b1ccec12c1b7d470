// The market screen: the tabs "快讯" (news) and "数据" (market data), the news and calendar scenes
// reached through the shell, and the reader dialog over all of them. Created on the first visit
// and kept; while inactive its timers skip their work, the carousel stops and the reader closes.
import type { JSX } from 'preact';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { translate } from '../../core/language/language';
import { request } from '../../core/api/serviceClient';
import { getVeru, putVeru } from '../../core/cache/viewRecords';
import type { MarketProps } from '../../core/shell/shellServices';
import {
  MarketNewsDialog,
  NewsReader,
  type EventHighlight,
  type MacroEvent,
  type NewsItem,
} from '../../news/kit';
import { MarketNews } from './marketNews';
import { NewsTab } from './NewsTab';
import { NewsScene } from './NewsScene';
import { CalendarScene } from './CalendarScene';
import './market.css';

type MarketTab = 'news' | 'data';

export function createReader(): NewsReader {
  return new NewsReader({
    request: (path, options) => request(path, options),
    putVeru: (kind, id, data, options) => putVeru(kind, id, data, options),
    getVeru: (kind, id) => getVeru(kind, id, { openTimeout: 800 }),
  });
}

export default function Market({ active, scene, shell, register }: MarketProps): JSX.Element {
  const news = useMemo(() => new MarketNews(), []);
  const reader = useMemo(() => createReader(), []);
  const [tab, setTab] = useState<MarketTab>('news');
  const [index, setIndex] = useState(0);
  const [pause, setPause] = useState(0);
  const scrolls = useRef(new Map<string, number>());
  const place = `${scene}:${tab}`;
  const placeRef = useRef(place);

  useEffect(() => {
    register({ showNews: () => setTab('news'), showCalendar: () => shell.openCalendar() });
    return () => register(null);
  }, [register, shell]);

  useEffect(() => news.setActive(active), [active, news]);
  useEffect(() => () => news.dispose(), [news]);

  // Each scene and tab keeps its own scroll offset.
  useEffect(() => {
    if (!active) return;
    const onScroll = () => scrolls.current.set(placeRef.current, window.scrollY);
    window.addEventListener('scroll', onScroll, { passive: true });
    return () => window.removeEventListener('scroll', onScroll);
  }, [active]);
  useLayoutEffect(() => {
    if (placeRef.current === place) return;
    placeRef.current = place;
    if (active) window.scrollTo(0, scrolls.current.get(place) ?? 0);
  }, [place, active]);

  // A scene change closes the reader and holds the carousel.
  const sceneRef = useRef(scene);
  useEffect(() => {
    if (sceneRef.current === scene) return;
    sceneRef.current = scene;
    reader.close();
    setPause((value) => value + 1);
    if (scene === 'news') news.enterNewsScene();
    if (scene === 'calendar') void news.sources.macro.load(true);
  }, [scene, news, reader]);
  useEffect(() => {
    if (scene === 'news') news.enterNewsScene();
    if (scene === 'calendar') void news.sources.macro.load(true);
    // Only the scene the screen was created on; later changes run above.
  }, []);

  const openArticle = (item: NewsItem) => void reader.openNews('crypto', item.id, item);
  const openMacro = (event: MacroEvent) => reader.openMacro(event);
  const openHighlight = (item: EventHighlight) => {
    if (item.kind === 'macro' && item.event) openMacro(item.event);
    else if (item.kind === 'news' && item.article) openArticle(item.article);
    else if (item.kind === 'liquidation') reader.openInfo(item.title, item.detail ?? '', '公开爆仓记录');
  };
  const dialogOpen = reader.view.value !== null;

  let body: JSX.Element;
  if (scene === 'news') {
    body = <NewsScene news={news} openArticle={openArticle} back={() => shell.marketBack()} />;
  } else if (scene === 'calendar') {
    body = <CalendarScene news={news} openMacro={openMacro} back={() => shell.marketBack()} />;
  } else {
    body = (
      <>
        <div class="mk-tabs" role="tablist" aria-label={translate('市场')}>
          {(['news', 'data'] as const).map((name) => (
            <button
              key={name}
              type="button"
              role="tab"
              class={`mk-tab${tab === name ? ' is-current' : ''}`}
              aria-selected={tab === name}
              onClick={() => setTab(name)}
            >
              {translate(name === 'news' ? '快讯' : '数据')}
            </button>
          ))}
        </div>
        {tab === 'news' ? (
          <NewsTab
            news={news}
            active={active && scene === 'main'}
            index={index}
            dialogOpen={dialogOpen}
            pause={pause}
            onIndex={setIndex}
            openArticle={openArticle}
            openMacro={openMacro}
            openHighlight={openHighlight}
            showAll={() => shell.openMarketChild('news')}
            showCalendar={() => shell.openMarketChild('calendar')}
          />
        ) : (
          <section class="mk-card mk-data">
            <p class="mk-empty">{translate('市场数据即将开放，敬请期待。')}</p>
          </section>
        )}
      </>
    );
  }

  return (
    <div class="mk-screen" data-scene={scene} data-tab={tab}>
      {body}
      <MarketNewsDialog reader={reader} active={active} macroEvents={news.visibleMacro.value} />
    </div>
  );
}
