// The featured carousel: one slide per highlight on a horizontal scroll-snap track. Only the current
// slide is exposed; arrows, dots and the arrow keys move it, a swipe settles on the nearest slide,
// and it moves on by itself every 12 s while nobody is reading it.
import type { JSX } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { translate } from '../../core/language/language';
import { isQuoteLive, liveQuotes, subscribeSymbols, unsubscribeSymbols } from '../../core/ticks/ticksStream';
import { formatBeijing, highlightFields, type EventHighlight } from '../../news/kit';
import {
  AUTO_HOLD_MS,
  SETTLE_MS,
  TICK_MS,
  USER_HOLD_MS,
  cyclicIndex,
  followIndex,
  leadCoin,
  mayAdvance,
  tickContracts,
} from './carouselRules';

const TICKS_OWNER = 'featured-news';

interface Props {
  items: EventHighlight[];
  active: boolean;
  index: number;
  dialogOpen: boolean;
  loading: boolean;
  now: number;
  pause: number; // the owner raises it to hold the carousel
  onOpen(item: EventHighlight): void;
  onIndex(index: number): void;
  onRetry(): void;
}

const prefersReducedMotion = () =>
  typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
const canHover = () => typeof window.matchMedia === 'function' && window.matchMedia('(hover: hover)').matches;

function LiveChange({ coin }: { coin: string }) {
  const symbol = `${coin}USDT`;
  const quote = liveQuotes.value.get(symbol);
  if (!quote || !isQuoteLive(symbol) || !Number.isFinite(quote.changePct))
    return <span class="fn-coin">{coin}</span>;
  const change = quote.changePct;
  return (
    <span class={`fn-coin ${change >= 0 ? 'is-up' : 'is-down'}`}>
      {`${coin} ${change >= 0 ? '+' : ''}${change.toFixed(2)}%`}
    </span>
  );
}

function Slide({
  item,
  current,
  now,
  onOpen,
}: {
  item: EventHighlight;
  current: boolean;
  now: number;
  onOpen(): void;
}) {
  const fields = highlightFields(item, now);
  const article = item.article;
  const tag = article?.topic === 'macro' ? '宏观' : fields.tag;
  const coin = leadCoin(article?.coins);
  return (
    <article
      class={`fn-slide${current ? ' is-current' : ''}`}
      aria-hidden={current ? undefined : 'true'}
      inert={!current}
      data-id={item.id}
    >
      <p class="fn-meta">
        <span class="fn-tag">{translate(tag)}</span>
        <span class="fn-source">{article?.source || translate('市场快讯')}</span>
        <span class="fn-time">{formatBeijing(item.time, 'month-day-time')}</span>
      </p>
      <h3 class="fn-title">
        <button type="button" class="fn-open" onClick={onOpen}>
          {fields.heading}
        </button>
      </h3>
      <p class="fn-deck">{fields.deck}</p>
      <p class="fn-foot">
        {coin && <LiveChange coin={coin} />}
        <button type="button" class="fn-read" onClick={onOpen}>
          {`${translate('阅读详情')} ↗`}
        </button>
      </p>
    </article>
  );
}

export function FeaturedNews(props: Props): JSX.Element {
  const { items, active, index, loading, now, pause } = props;
  const root = useRef<HTMLDivElement>(null);
  const track = useRef<HTMLDivElement>(null);
  const holdUntil = useRef(Date.now() + AUTO_HOLD_MS);
  const hovered = useRef(false);
  const settleTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const programmatic = useRef<number | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const previousItems = useRef(items);

  const hold = (ms: number) => {
    holdUntil.current = Math.max(holdUntil.current, Date.now() + ms);
  };

  // The current slide follows the item it showed when the items change.
  useEffect(() => {
    const before = previousItems.current;
    previousItems.current = items;
    if (before === items) return;
    const next = followIndex(before, items, latest.current.index);
    if (next !== latest.current.index) latest.current.onIndex(next);
  }, [items]);

  useEffect(() => {
    if (pause > 0) hold(USER_HOLD_MS);
  }, [pause]);

  // The track shows the current slide (smoothly unless the user prefers reduced motion). A scroll
  // the page started is not the user's: when it settles, the index stays as it is.
  useEffect(() => {
    const element = track.current;
    if (!element) return;
    const left = index * element.clientWidth;
    if (Math.abs(element.scrollLeft - left) < 1) return;
    programmatic.current = index;
    element.scrollTo({ left, behavior: prefersReducedMotion() ? 'auto' : 'smooth' });
  }, [index, items.length]);

  // Live changes of the slides' coins while active.
  const contracts = tickContracts(items.map((item) => item.article?.coins ?? [])).join(',');
  useEffect(() => {
    if (!active || contracts === '') return;
    const symbols = contracts.split(',');
    subscribeSymbols(symbols, TICKS_OWNER);
    return () => unsubscribeSymbols(symbols, TICKS_OWNER);
  }, [active, contracts]);

  // Moves on by itself once a second when every gate is open.
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => {
      const current = latest.current;
      const card = root.current;
      if (!card) return;
      const rect = card.getBoundingClientRect();
      const header = document.querySelector('.chrome-header')?.getBoundingClientRect().bottom ?? 0;
      const open = mayAdvance({
        active: current.active,
        visible: document.visibilityState !== 'hidden',
        dialogOpen: current.dialogOpen,
        hovered: hovered.current && canHover(),
        focusInside: card.contains(document.activeElement),
        count: current.items.length,
        reducedMotion: prefersReducedMotion(),
        now: Date.now(),
        holdUntil: holdUntil.current,
        cardTop: rect.top,
        cardBottom: rect.bottom,
        headerBottom: header,
        windowHeight: window.innerHeight,
      });
      if (!open) return;
      holdUntil.current = Date.now() + AUTO_HOLD_MS;
      current.onIndex(cyclicIndex(current.index + 1, current.items.length));
    }, TICK_MS);
    return () => clearInterval(timer);
  }, [active]);

  useEffect(
    () => () => {
      if (settleTimer.current) clearTimeout(settleTimer.current);
    },
    [],
  );

  const move = (to: number) => {
    hold(USER_HOLD_MS);
    props.onIndex(cyclicIndex(to, items.length));
  };

  const onScroll = () => {
    if (settleTimer.current) clearTimeout(settleTimer.current);
    settleTimer.current = setTimeout(() => {
      const element = track.current;
      if (!element || element.clientWidth === 0) return;
      const count = latest.current.items.length;
      const nearest = cyclicIndex(Math.round(element.scrollLeft / element.clientWidth), count);
      const target = programmatic.current;
      programmatic.current = null;
      const behavior = prefersReducedMotion() ? 'auto' : 'smooth';
      if (target !== null) {
        // The page's own move: make sure it ended on its slide.
        if (nearest !== target) element.scrollTo({ left: target * element.clientWidth, behavior });
        return;
      }
      if (nearest !== latest.current.index) {
        hold(USER_HOLD_MS);
        latest.current.onIndex(nearest);
      } else if (Math.abs(element.scrollLeft - nearest * element.clientWidth) >= 1) {
        element.scrollTo({ left: nearest * element.clientWidth, behavior });
      }
    }, SETTLE_MS);
  };
  // A swipe or wheel on the track is the user's scroll.
  const userScroll = () => {
    programmatic.current = null;
  };

  if (items.length === 0) {
    return (
      <div class="fn-card fn-empty" ref={root}>
        <p>{translate(loading ? '正在读取重点消息…' : '暂时没有新的重点消息。')}</p>
        <button type="button" class="qv-button" onClick={props.onRetry}>
          {translate('刷新快讯')}
        </button>
      </div>
    );
  }

  return (
    <div
      class="fn-card"
      ref={root}
      onPointerEnter={() => (hovered.current = true)}
      onPointerLeave={() => {
        hovered.current = false;
        hold(USER_HOLD_MS);
      }}
      onPointerDown={() => hold(USER_HOLD_MS)}
      onFocusOut={() => hold(USER_HOLD_MS)}
      onKeyDown={(event) => {
        if (event.key === 'ArrowLeft') move(index - 1);
        else if (event.key === 'ArrowRight') move(index + 1);
        else return;
        event.preventDefault();
      }}
    >
      <div
        class="fn-track"
        ref={track}
        onScroll={onScroll}
        onWheel={userScroll}
        onTouchStart={userScroll}
        onPointerDown={userScroll}
        tabIndex={-1}
      >
        {items.map((item, at) => (
          <Slide
            key={item.id}
            item={item}
            current={at === index}
            now={now}
            onOpen={() => props.onOpen(item)}
          />
        ))}
      </div>
      <div class="fn-nav">
        <button
          type="button"
          class="fn-arrow"
          aria-label={translate('上一条重点快讯')}
          onClick={() => move(index - 1)}
        >
          ‹
        </button>
        <div class="fn-dots">
          {items.map((item, at) => (
            <button
              key={item.id}
              type="button"
              class={`fn-dot${at === index ? ' is-current' : ''}`}
              aria-label={`${translate('查看第')}${at + 1}${translate('条重点快讯')}`}
              aria-current={at === index ? 'true' : undefined}
              onClick={() => move(at)}
            />
          ))}
        </div>
        <button
          type="button"
          class="fn-arrow"
          aria-label={translate('下一条重点快讯')}
          onClick={() => move(index + 1)}
        >
          ›
        </button>
      </div>
    </div>
  );
}
