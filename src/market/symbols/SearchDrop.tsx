// The drop-down under the header search: favourites (or the hot coins), then every contract in a
// window of rows that only renders what is in view, with live prices for the rows shown.
import { memo } from 'preact/compat';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { translate } from '../../core/language/language';
import { favourites, loadFavourites, toggleFavourite } from '../../core/settings/settingsStore';
import { lockScroll } from '../../core/shell/scrollLock';
import { isQuoteLive, liveQuotes, subscribeSymbols, unsubscribeSymbols } from '../../core/ticks/ticksStream';
import type { SymbolItem } from './catalogue';
import { CoinIcon } from './CoinIcon';
import { quoteAgeLabel } from './quoteAge';
import { baseOf, formatChangePct, formatPrice } from './symbolRules';
import { useSymbolList } from './useSymbolList';
import './symbols.css';

export const HOT_SYMBOLS = ['BTCUSDT', 'ETHUSDT', 'SOLUSDT', 'BNBUSDT', 'XRPUSDT', 'DOGEUSDT'] as const;
export const DROP_ROW_HEIGHT = 48;
export const QUERY_ROW_LIMIT = 30;
const WINDOW_ABOVE = 5;
const WINDOW_BEYOND = 10;
const STAR_ON = '#E8A00C';
const STAR_OFF = '#C7C7CC';

let dropCount = 0;

export interface SearchDropProps {
  open?: boolean;
  mode?: 'go' | 'fav';
  // The caller's favourites; when left out the drop reads and changes them itself.
  favs?: readonly string[];
  value?: string;
  // The header's name for `value`.
  query?: string;
  showInput?: boolean;
  // Off when the host of the drop already closes it on presses outside (the header search).
  closeOnOutsidePress?: boolean;
  onSelect?(symbol: string): void;
  onPick?(symbol: string): void;
  onClose?(): void;
  onToggleFav?(symbol: string): void;
  onValueChange?(query: string): void;
}

// The rows of "全部币种" to render for a scroll position, as [start, end).
export function visibleWindow(
  scrollTop: number,
  viewportHeight: number,
  sectionTop: number,
  count: number,
): [number, number] {
  const first = Math.max(0, Math.floor((scrollTop - sectionTop) / DROP_ROW_HEIGHT));
  const visible = Math.ceil(viewportHeight / DROP_ROW_HEIGHT);
  return [
    Math.min(count, Math.max(0, first - WINDOW_ABOVE)),
    Math.min(count, first + visible + WINDOW_BEYOND),
  ];
}

export function matchSymbols(items: readonly SymbolItem[], query: string): SymbolItem[] {
  const needle = query.trim().toUpperCase();
  const found: SymbolItem[] = [];
  for (const item of items) {
    if (item.symbol.includes(needle)) found.push(item);
    if (found.length === QUERY_ROW_LIMIT) break;
  }
  return found;
}

const warnUnavailable = () => console.warn('[symbols] 币种列表暂不可用');

// The account's favourites, unless the caller hands in its own.
function useOwnFavourites(open: boolean, given: readonly string[] | undefined) {
  useEffect(() => {
    if (open && !given) void loadFavourites();
  }, [open, given === undefined]);
  const toggle = (symbol: string) => void toggleFavourite(symbol);
  return { favs: given ?? favourites.value, toggle };
}

function Star({ on }: { on: boolean }): JSX.Element {
  return (
    <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
      <path
        d="M12 3.2l2.7 5.5 6 .9-4.4 4.2 1 6-5.3-2.8-5.3 2.8 1-6-4.4-4.2 6-.9z"
        fill={on ? STAR_ON : 'none'}
        stroke={on ? STAR_ON : STAR_OFF}
        stroke-width="1.6"
        stroke-linejoin="round"
      />
    </svg>
  );
}

interface RowProps {
  item: SymbolItem;
  favourite: boolean;
  active: boolean;
  now: number;
  onSelect(symbol: string): void;
  onToggle(symbol: string): void;
}

// Memoised: scrolling mounts the rows that come into view and leaves the others alone.
const DropRow = memo(function DropRow({
  item,
  favourite,
  active,
  now,
  onSelect,
  onToggle,
}: RowProps): JSX.Element {
  const live = liveQuotes.value.get(item.symbol);
  const quote = live && isQuoteLive(item.symbol) ? live : item;
  const change = typeof quote.changePct === 'number' ? quote.changePct : undefined;
  const age = quoteAgeLabel(quote, now);
  return (
    <div
      class={active ? 'sym-drop-row is-active' : 'sym-drop-row'}
      role="option"
      aria-selected={active}
      data-symbol={item.symbol}
      onClick={() => onSelect(item.symbol)}
    >
      <button
        type="button"
        class="sym-star"
        aria-label={translate('自选')}
        aria-pressed={favourite}
        onClick={(event) => {
          event.stopPropagation();
          onToggle(item.symbol);
        }}
      >
        <Star on={favourite} />
      </button>
      <CoinIcon symbol={item.symbol} size={28} />
      <span class="sym-drop-name">
        <b>{baseOf(item.symbol)}</b>
        <small>/USDT</small>
      </span>
      <span class="sym-drop-price">
        <span>{formatPrice(quote.price, item.symbol)}</span>
        {age && <small class="sym-drop-age">{age}</small>}
      </span>
      <span
        class={
          change === undefined
            ? 'sym-drop-change'
            : change >= 0
              ? 'sym-drop-change is-up'
              : 'sym-drop-change is-down'
        }
      >
        {formatChangePct(change)}
      </span>
    </div>
  );
});

export function SearchDrop(props: SearchDropProps): JSX.Element | null {
  const open = props.open ?? true;
  const mode = props.mode ?? 'go';
  const showInput = props.showInput ?? true;
  const closeOnOutsidePress = props.closeOnOutsidePress ?? true;
  const given = props.value ?? props.query ?? '';
  const [query, setQuery] = useState(given);
  useEffect(() => setQuery(given), [given]);
  const { items, state, retry } = useSymbolList(open, warnUnavailable);
  const { favs, toggle: toggleOwn } = useOwnFavourites(open, props.favs);
  // Rows get callbacks that never change, so the memoised rows skip re-rendering.
  const latest = useRef(props);
  latest.current = props;
  const ownToggle = useRef(toggleOwn);
  ownToggle.current = toggleOwn;
  const select = useMemo(
    () => (symbol: string) => (latest.current.onSelect ?? latest.current.onPick)?.(symbol),
    [],
  );
  const toggleRow = useMemo(
    () => (symbol: string) => (latest.current.onToggleFav ?? ownToggle.current)(symbol),
    [],
  );
  const close = () => props.onClose?.();

  const panel = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const allSection = useRef<HTMLDivElement>(null);
  const owner = useMemo(() => `symbol-drop-${++dropCount}`, []);
  const [viewport, setViewport] = useState({ top: 0, height: 480, sectionTop: 0 });
  const [now, setNow] = useState(() => performance.now());
  const [active, setActive] = useState(0);

  const trimmed = query.trim();
  const favSet = useMemo(() => new Set(favs), [favs]);
  const bySymbol = useMemo(() => new Map(items.map((item) => [item.symbol, item])), [items]);
  const headSymbols: readonly string[] = favs.length > 0 ? favs : HOT_SYMBOLS;
  const headItems = headSymbols.map((symbol) => bySymbol.get(symbol) ?? { symbol });
  const headSet = new Set(headSymbols);
  const restItems = useMemo(() => items.filter((item) => !headSet.has(item.symbol)), [items, headSymbols]);
  const matches = useMemo(() => (trimmed ? matchSymbols(items, trimmed) : []), [items, trimmed]);
  const [start, end] = visibleWindow(viewport.top, viewport.height, viewport.sectionTop, restItems.length);
  const windowItems = restItems.slice(start, end);
  const restCount = useRef(0);
  restCount.current = restItems.length;
  const shown = trimmed ? matches : [...headItems, ...windowItems];
  const shownKey = shown.map((item) => item.symbol).join(',');

  // Opening: lock the page, listen for presses outside, start at the top with the caret in place.
  useEffect(() => {
    if (!open) return;
    const release = lockScroll();
    const onPress = (event: PointerEvent) => {
      const target = event.target as Element | null;
      if (!target || panel.current?.contains(target) || target.closest?.('[data-sd-anchor]')) return;
      props.onClose?.();
    };
    if (closeOnOutsidePress) document.addEventListener('pointerdown', onPress, true);
    if (list.current) list.current.scrollTop = 0;
    input.current?.focus();
    const clock = window.setInterval(() => setNow(performance.now()), 1_000);
    return () => {
      release();
      document.removeEventListener('pointerdown', onPress, true);
      window.clearInterval(clock);
    };
  }, [open]);

  // Live prices for exactly the rows shown, under this drop's own name; closing withdraws them.
  const subscribed = useRef<string[]>([]);
  useEffect(() => {
    const symbols = open && shownKey ? shownKey.split(',') : [];
    if (symbols.length > 0) subscribeSymbols(symbols, owner, true);
    else if (subscribed.current.length > 0) unsubscribeSymbols(subscribed.current, owner);
    subscribed.current = symbols;
  }, [open, shownKey]);
  useEffect(
    () => () => {
      if (subscribed.current.length > 0) unsubscribeSymbols(subscribed.current, owner);
    },
    [],
  );

  // Scrolling re-renders only when the window of rows moves, not on every scroll event.
  const measure = () => {
    const element = list.current;
    if (!element) return;
    const next = {
      top: element.scrollTop,
      height: element.clientHeight || 480,
      sectionTop: allSection.current?.offsetTop ?? 0,
    };
    setViewport((current) => {
      const count = restCount.current;
      const [a, b] = visibleWindow(current.top, current.height, current.sectionTop, count);
      const [c, d] = visibleWindow(next.top, next.height, next.sectionTop, count);
      return a === c && b === d ? current : next;
    });
  };
  useLayoutEffect(measure, [open, trimmed, headSymbols.length]);
  useEffect(() => setActive(0), [trimmed]);

  if (!open) return null;

  const changeQuery = (next: string) => {
    setQuery(next);
    props.onValueChange?.(next);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.isComposing) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const last = Math.max(0, shown.length - 1);
      setActive((index) => Math.max(0, Math.min(last, index + (event.key === 'ArrowDown' ? 1 : -1))));
    } else if (event.key === 'Enter') {
      const chosen = shown[Math.min(active, shown.length - 1)];
      if (chosen) {
        event.preventDefault();
        select(chosen.symbol);
      }
    }
  };

  const row = (item: SymbolItem, index: number) => (
    <DropRow
      key={item.symbol}
      item={item}
      favourite={favSet.has(item.symbol)}
      // The keys reach the drop only through its own field; under the header nothing is lit.
      active={showInput && index === active}
      now={now}
      onSelect={select}
      onToggle={toggleRow}
    />
  );
  const failedNote = (
    <>
      {translate('币种暂未更新')}
      <button type="button" class="sym-link" onClick={retry}>
        {translate('重试')}
      </button>
    </>
  );

  let body: JSX.Element;
  if (trimmed) {
    body =
      matches.length > 0 ? (
        <div role="listbox">{matches.map(row)}</div>
      ) : (
        <div class="sym-empty">
          {state === 'loading'
            ? translate('加载中…')
            : state === 'failed'
              ? failedNote
              : translate('无匹配币种')}
        </div>
      );
  } else {
    body = (
      <div role="listbox">
        <div class="sym-drop-section">{translate(favs.length > 0 ? '我的自选' : '热门币种')}</div>
        {headItems.map(row)}
        <div class="sym-drop-section" ref={allSection}>
          {translate('全部币种')}
        </div>
        <div style={{ height: `${start * DROP_ROW_HEIGHT}px` }} />
        {windowItems.map((item, index) => row(item, headItems.length + index))}
        <div style={{ height: `${(restItems.length - end) * DROP_ROW_HEIGHT}px` }} />
      </div>
    );
  }

  return (
    <div class={showInput ? 'sym-drop' : 'sym-drop is-anchored'} ref={panel} data-mode={mode}>
      {showInput && (
        <div class="sym-drop-search">
          <input
            ref={input}
            type="search"
            value={query}
            placeholder={translate(mode === 'fav' ? '搜索币种，添加到自选' : '搜索币种，如 BTC、ETH')}
            autocomplete="off"
            spellcheck={false}
            onInput={(event) => changeQuery(event.currentTarget.value)}
            onKeyDown={onKeyDown}
          />
          {query !== '' && (
            <button
              type="button"
              class="sym-clear"
              aria-label={translate('清除')}
              onClick={() => {
                changeQuery('');
                input.current?.focus();
              }}
            >
              ×
            </button>
          )}
        </div>
      )}
      <div class="sym-drop-list" ref={list} onScroll={measure}>
        {body}
      </div>
      <div class="sym-drop-foot">
        {state === 'failed' && !trimmed ? (
          <>
            {translate('币种暂未更新 ')}
            <button type="button" class="sym-link" onClick={retry}>
              {translate('重试')}
            </button>
          </>
        ) : (
          translate(mode === 'fav' ? '选择币种加入自选' : '选择币种进入解盘')
        )}
      </div>
    </div>
  );
}

export default SearchDrop;
