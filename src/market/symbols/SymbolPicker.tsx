// The searchable symbol picker: an anchored menu (`SymbolPicker`) and a modal dialog
// (`SymbolPickerDialog`) over the same list, which renders 80 rows at a time.
import { forwardRef } from 'preact/compat';
import { useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { ComponentChildren, JSX, Ref } from 'preact';
import { translate } from '../../core/language/language';
import { lockScroll } from '../../core/shell/scrollLock';
import { CoinIcon } from './CoinIcon';
import {
  dialogPlacement,
  filterPickerItems,
  isCompactScreen,
  menuPlacement,
  normaliseSearch,
  PICKER_PAGE,
  type Box,
  type PickerItem,
  type Placement,
} from './pickerRules';
import { baseOf } from './symbolRules';
import { useSymbolList, type LoadState } from './useSymbolList';
import './symbols.css';

type Form = 'menu' | 'dialog';

const NEAR_END_PX: Record<Form, number> = { menu: 90, dialog: 96 };

const TEXTS = {
  menu: {
    placeholder: '搜索系统内全部币种',
    loading: '正在读取币种…',
    failed: '币种读取失败',
    none: '没有匹配币种',
  },
  dialog: {
    placeholder: '搜索币种或交易对',
    loading: '正在读取币种…',
    failed: '币种列表读取失败，请重试',
    none: '没有匹配的币种',
  },
} as const;

// The catalogue as picker rows, loaded when a picker opens (unless the caller brings its own rows).
function usePickerSource(open: boolean, given: readonly PickerItem[] | undefined) {
  const list = useSymbolList(open && !given);
  return {
    items: given ?? list.items,
    state: given ? 'idle' : list.state,
    retry: list.retry,
  };
}

interface PickerListProps {
  form: Form;
  open: boolean;
  value: string;
  allowEmpty: boolean;
  items: readonly PickerItem[];
  loadState: LoadState | 'loading-given';
  footer?: ComponentChildren;
  onRetry(): void;
  onChoose(symbol: string): void;
  onEscape(): void;
}

const EMPTY_CHOICE: PickerItem = { symbol: '' };

// Search field, rows and footer, shared by both forms.
function PickerList(props: PickerListProps): JSX.Element {
  const { form, items } = props;
  const texts = TEXTS[form];
  const [query, setQuery] = useState('');
  const [focus, setFocus] = useState(0);
  const [limit, setLimit] = useState(PICKER_PAGE);
  const list = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);

  const searching = normaliseSearch(query) !== '';
  const matches = useMemo(() => filterPickerItems(items, query), [items, query]);
  const rows = props.allowEmpty && !searching ? [EMPTY_CHOICE, ...matches] : matches;
  const rendered = rows.slice(0, limit);

  useEffect(() => {
    if (!props.open) return;
    setQuery('');
    input.current?.focus();
  }, [props.open]);
  // A new query starts again from the first row and the first page.
  useEffect(() => {
    setFocus(0);
    setLimit(PICKER_PAGE);
    if (list.current) list.current.scrollTop = 0;
  }, [query]);
  useLayoutEffect(() => {
    list.current
      ?.querySelector<HTMLElement>(`[data-index="${focus}"]`)
      ?.scrollIntoView?.({ block: 'nearest' });
  }, [focus]);

  const grow = () => setLimit((value) => (value < rows.length ? value + PICKER_PAGE : value));
  const onScroll = () => {
    const element = list.current;
    if (element && element.scrollHeight - element.scrollTop - element.clientHeight <= NEAR_END_PX[form])
      grow();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.isComposing || event.keyCode === 229) return;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const next = Math.max(0, Math.min(rows.length - 1, focus + (event.key === 'ArrowDown' ? 1 : -1)));
      if (next >= limit) setLimit(limit + PICKER_PAGE);
      setFocus(next);
    } else if (event.key === 'Enter') {
      const chosen = rows[focus];
      if (chosen) {
        event.preventDefault();
        props.onChoose(chosen.symbol);
      }
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      props.onEscape();
    }
  };

  const loading = props.loadState === 'loading' || props.loadState === 'loading-given';
  let empty: ComponentChildren = null;
  if (rows.length === 0) {
    if (loading) empty = translate(texts.loading);
    else if (props.loadState === 'failed')
      empty = (
        <>
          {translate(texts.failed)}
          <button type="button" class="sym-link" onClick={props.onRetry}>
            {translate('重试')}
          </button>
        </>
      );
    else empty = translate(texts.none);
  }

  const total = items.length;
  const footer =
    props.footer ??
    (form === 'menu'
      ? `${total} ${translate('个系统币种')} `
      : `${total} ${translate('个系统币种')}${searching ? ` · ${translate('匹配')} ${matches.length} ${translate('个')}` : ''}`);

  return (
    <>
      <div class="sym-picker-search">
        <input
          ref={input}
          type="search"
          value={query}
          placeholder={translate(texts.placeholder)}
          autocomplete="off"
          spellcheck={false}
          onInput={(event) => setQuery(event.currentTarget.value)}
          onKeyDown={onKeyDown}
        />
      </div>
      <div class="sym-picker-list" ref={list} role="listbox" onScroll={onScroll}>
        {empty !== null ? (
          <div class="sym-empty">{empty}</div>
        ) : (
          rendered.map((item, index) => (
            <button
              type="button"
              key={item.symbol || '-'}
              tabIndex={-1}
              role="option"
              aria-selected={item.symbol === props.value}
              data-index={index}
              data-symbol={item.symbol}
              class={[
                'sym-picker-row',
                index === focus ? 'is-active' : '',
                item.symbol === props.value ? 'is-selected' : '',
              ].join(' ')}
              onMouseMove={() => index !== focus && setFocus(index)}
              onClick={() => props.onChoose(item.symbol)}
            >
              {item.symbol === '' ? (
                <b>{translate('全部市场')}</b>
              ) : (
                <>
                  <CoinIcon symbol={item.symbol} size={form === 'dialog' ? 30 : 24} />
                  {form === 'dialog' ? (
                    <span>
                      <b>{baseOf(item.symbol)}</b>
                      <small class="sym-picker-meta">{item.meta ?? item.symbol}</small>
                    </span>
                  ) : (
                    <b>{baseOf(item.symbol)}</b>
                  )}
                </>
              )}
            </button>
          ))
        )}
        {empty === null && rendered.length < rows.length && (
          <button type="button" class="sym-picker-more" onClick={grow}>
            {translate('继续加载币种')}
          </button>
        )}
      </div>
      <div class="sym-picker-foot">{footer}</div>
    </>
  );
}

interface TriggerProps {
  value: string;
  label: string;
  emptyLabel?: string;
  showIcon: boolean;
  showPair: boolean;
  active: boolean;
  text?: string;
  expanded: boolean;
  onOpen(element: HTMLButtonElement): void;
}

const Trigger = forwardRef(function Trigger(props: TriggerProps, ref: Ref<HTMLButtonElement>) {
  const text =
    props.text ??
    (props.value
      ? `${baseOf(props.value)}${props.showPair ? ' / USDT' : ''}`
      : (props.emptyLabel ?? translate(props.label)));
  return (
    <button
      ref={ref}
      type="button"
      class={props.active ? 'sym-picker-trigger is-active' : 'sym-picker-trigger'}
      aria-haspopup="listbox"
      aria-expanded={props.expanded}
      aria-label={translate(props.label)}
      onClick={(event) => props.onOpen(event.currentTarget)}
    >
      {props.showIcon && props.value && <CoinIcon symbol={props.value} size={20} />}
      <span>{text}</span>
      <span class="sym-picker-caret" aria-hidden="true">
        ⌄
      </span>
    </button>
  );
});

function boxOf(element: Element | null | undefined): Box | undefined {
  if (!element) return undefined;
  const rect = element.getBoundingClientRect();
  return { top: rect.top, bottom: rect.bottom, left: rect.left };
}

function placementStyle(placement: Placement): Record<string, string> {
  return {
    left: `${placement.left}px`,
    top: `${placement.top}px`,
    width: `${placement.width}px`,
    height: `${placement.height}px`,
  };
}

function isTouchDevice(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(pointer: coarse)').matches;
}

export interface SymbolPickerProps {
  value: string;
  label?: string;
  emptyLabel?: string;
  allowEmpty?: boolean;
  showIcon?: boolean;
  showPair?: boolean;
  active?: boolean;
  onValueChange?(symbol: string): void;
}

export interface SymbolPickerHandle {
  openAt(anchor: Element): void;
  close(): void;
}

// The menu form, anchored under its trigger (or under the element given to openAt).
export const SymbolPicker = forwardRef(function SymbolPicker(
  props: SymbolPickerProps,
  ref: Ref<SymbolPickerHandle>,
): JSX.Element {
  const label = props.label ?? '选择币种';
  const trigger = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const [anchor, setAnchor] = useState<Element | null>(null);
  const open = anchor !== null;
  const [placement, setPlacement] = useState<Placement | null>(null);
  const source = usePickerSource(open, undefined);

  const close = (refocus = true) => {
    setAnchor(null);
    if (refocus) trigger.current?.focus();
  };
  useImperativeHandle(
    ref,
    () => ({ openAt: (element: Element) => setAnchor(element), close: () => close(false) }),
    [],
  );

  useLayoutEffect(() => {
    if (!anchor) return;
    const place = () => {
      const box = boxOf(anchor);
      if (box) setPlacement(menuPlacement(box, window.innerWidth, window.innerHeight));
    };
    place();
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (panel.current?.contains(target) || trigger.current?.contains(target))) return;
      setAnchor(null);
    };
    window.addEventListener('scroll', place, true);
    window.addEventListener('resize', place);
    document.addEventListener('pointerdown', onPress, true);
    return () => {
      window.removeEventListener('scroll', place, true);
      window.removeEventListener('resize', place);
      document.removeEventListener('pointerdown', onPress, true);
    };
  }, [anchor]);

  const choose = (symbol: string) => {
    close(!isTouchDevice());
    if (symbol !== props.value) props.onValueChange?.(symbol);
  };

  return (
    <>
      <Trigger
        ref={trigger}
        value={props.value}
        label={label}
        emptyLabel={props.emptyLabel}
        showIcon={props.showIcon ?? true}
        showPair={props.showPair ?? false}
        active={props.active ?? false}
        expanded={open}
        onOpen={(element) => (open ? close() : setAnchor(element))}
      />
      {open && placement && (
        <div
          class="sym-picker-panel"
          ref={panel}
          role="dialog"
          aria-label={translate(label)}
          data-form="menu"
          style={placementStyle(placement)}
        >
          <PickerList
            form="menu"
            open={open}
            value={props.value}
            allowEmpty={props.allowEmpty ?? false}
            items={source.items}
            loadState={source.state}
            onRetry={source.retry}
            onChoose={choose}
            onEscape={() => close()}
          />
        </div>
      )}
    </>
  );
});

export interface SymbolPickerDialogProps extends SymbolPickerProps {
  triggerLabel?: string;
  highlight?: boolean;
  loading?: boolean;
  items?: readonly PickerItem[];
  footer?: ComponentChildren;
  panelOnly?: boolean;
  open?: boolean;
  anchor?: Element | null;
  onOpenChange?(open: boolean): void;
}

export interface SymbolPickerDialogHandle {
  openPicker(): void;
  closePicker(): void;
}

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>('input, button:not([tabindex="-1"]), [tabindex="0"]')].filter(
    (element) => !element.hasAttribute('disabled'),
  );
}

// The dialog form: modal, centred (or beside its anchor on a wide screen), page scrolling locked.
export const SymbolPickerDialog = forwardRef(function SymbolPickerDialog(
  props: SymbolPickerDialogProps,
  ref: Ref<SymbolPickerDialogHandle>,
): JSX.Element {
  const label = props.label ?? '选择币种';
  const trigger = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const [ownOpen, setOwnOpen] = useState(false);
  const open = props.open ?? ownOpen;
  const source = usePickerSource(open, props.items);
  const [viewport, setViewport] = useState(() => ({ width: window.innerWidth, height: window.innerHeight }));

  const setOpen = (next: boolean, refocus = true) => {
    if (props.open === undefined) setOwnOpen(next);
    if (next !== open) props.onOpenChange?.(next);
    if (!next && refocus) trigger.current?.focus();
  };
  useImperativeHandle(ref, () => ({
    openPicker: () => setOpen(true),
    closePicker: () => setOpen(false, false),
  }));

  useEffect(() => {
    if (!open) return;
    const release = lockScroll();
    const view = window.visualViewport;
    const measure = () =>
      setViewport({ width: view?.width ?? window.innerWidth, height: view?.height ?? window.innerHeight });
    measure();
    window.addEventListener('resize', measure);
    return () => {
      release();
      window.removeEventListener('resize', measure);
    };
  }, [open]);

  const compact = isCompactScreen();
  const placement = dialogPlacement(
    viewport.width,
    viewport.height,
    compact,
    boxOf(props.anchor ?? undefined),
  );
  const choose = (symbol: string) => {
    setOpen(false, !isTouchDevice());
    if (symbol !== props.value) props.onValueChange?.(symbol);
  };
  // Tab stays inside the dialog.
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Tab' || !panel.current) return;
    const inside = focusables(panel.current);
    if (inside.length === 0) return;
    const index = inside.indexOf(document.activeElement as HTMLElement);
    const next = (index + (event.shiftKey ? -1 : 1) + inside.length) % inside.length;
    event.preventDefault();
    inside[next]?.focus();
  };

  return (
    <>
      {!props.panelOnly && (
        <Trigger
          ref={trigger}
          value={props.value}
          label={label}
          emptyLabel={props.emptyLabel}
          text={props.triggerLabel}
          showIcon={props.showIcon ?? true}
          showPair={props.showPair ?? false}
          active={(props.active ?? false) || (props.highlight ?? false)}
          expanded={open}
          onOpen={() => setOpen(!open)}
        />
      )}
      {open && (
        <>
          <div class="sym-picker-backdrop" onClick={() => setOpen(false)} />
          <div
            class={compact ? 'sym-picker-panel is-compact' : 'sym-picker-panel'}
            ref={panel}
            role="dialog"
            aria-modal="true"
            aria-label={translate(label)}
            data-form="dialog"
            style={placementStyle(placement)}
            onKeyDown={onKeyDown}
          >
            <div class="sym-picker-head">
              <span>{translate(label)}</span>
              <button type="button" aria-label={translate('关闭币种选择')} onClick={() => setOpen(false)}>
                ×
              </button>
            </div>
            <PickerList
              form="dialog"
              open={open}
              value={props.value}
              allowEmpty={props.allowEmpty ?? false}
              items={source.items}
              loadState={props.loading ? 'loading-given' : source.state}
              footer={props.footer}
              onRetry={source.retry}
              onChoose={choose}
              onEscape={() => setOpen(false)}
            />
          </div>
        </>
      )}
    </>
  );
});
