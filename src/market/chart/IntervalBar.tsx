// The interval bar: the four main intervals as buttons and the other ten in the "更多" menu.
import type { JSX } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { translate } from '../../core/language/language';
import { EXTRA_INTERVALS, intervalLabel, MAIN_INTERVALS, type Interval } from '../../core/candles/intervals';
import { LONG_INTERVAL_LABELS, menuFocusAfter, popoverPlacement } from './intervalLabels';

interface Props {
  interval: string;
  desktop: boolean;
  onPick(interval: Interval): void;
}

export function IntervalBar({ interval, desktop, onPick }: Props): JSX.Element {
  const [open, setOpen] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  const extra = (EXTRA_INTERVALS as readonly string[]).includes(interval);
  const pick = (value: Interval) => {
    setOpen(false);
    onPick(value);
  };
  return (
    <div class="coin-chart-intervals" role="group">
      {MAIN_INTERVALS.map((value) => (
        <button
          key={value}
          type="button"
          class={value === interval ? 'is-current' : undefined}
          aria-pressed={value === interval}
          data-interval={value}
          onClick={() => pick(value)}
        >
          {intervalLabel(value)}
        </button>
      ))}
      <button
        ref={trigger}
        type="button"
        class={extra ? 'is-current' : undefined}
        aria-haspopup="menu"
        aria-expanded={open}
        data-interval-more
        onClick={() => setOpen(!open)}
      >
        {extra ? intervalLabel(interval) : translate('更多')}
      </button>
      {open && desktop && (
        <TimeframePopover
          interval={interval}
          trigger={trigger}
          onPick={pick}
          onClose={(refocus) => {
            setOpen(false);
            if (refocus) trigger.current?.focus();
          }}
        />
      )}
      {open && !desktop && (
        <div
          class="coin-chart-intervals-extra"
          role="group"
          onKeyDown={(event) => {
            if (event.key === 'Escape') setOpen(false);
          }}
        >
          {EXTRA_INTERVALS.map((value) => (
            <button
              key={value}
              type="button"
              data-interval={value}
              aria-pressed={value === interval}
              onClick={() => pick(value)}
            >
              {intervalLabel(value)}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

interface PopoverProps {
  interval: string;
  trigger: { current: HTMLButtonElement | null };
  onPick(interval: Interval): void;
  onClose(refocus: boolean): void;
}

function TimeframePopover({ interval, trigger, onPick, onClose }: PopoverProps): JSX.Element {
  const menu = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ left: 0, top: 0, width: 280, maxHeight: 400 });
  const position = () => {
    const box = trigger.current?.getBoundingClientRect();
    if (!box) return;
    setPlace(popoverPlacement(box, menu.current?.scrollHeight ?? 0, window.innerWidth, window.innerHeight));
  };
  useLayoutEffect(() => {
    position();
    const current = Math.max(0, EXTRA_INTERVALS.indexOf(interval as Interval));
    menu.current?.querySelectorAll<HTMLButtonElement>('[role="menuitemradio"]')[current]?.focus();
  }, []);
  useEffect(() => {
    const outside = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!menu.current?.contains(target) && !trigger.current?.contains(target)) onClose(false);
    };
    const reposition = () => position();
    document.addEventListener('pointerdown', outside, true);
    window.addEventListener('scroll', reposition, true);
    window.addEventListener('resize', reposition);
    return () => {
      document.removeEventListener('pointerdown', outside, true);
      window.removeEventListener('scroll', reposition, true);
      window.removeEventListener('resize', reposition);
    };
  }, []);
  const onKeyDown = (event: KeyboardEvent) => {
    const items = [...(menu.current?.querySelectorAll<HTMLButtonElement>('[role="menuitemradio"]') ?? [])];
    if (event.key === 'Escape') {
      event.preventDefault();
      onClose(true);
      return;
    }
    if (event.key === 'Tab') {
      onClose(false);
      return;
    }
    const index = items.indexOf(document.activeElement as HTMLButtonElement);
    const next = menuFocusAfter(event.key, Math.max(0, index), items.length);
    if (next === null) return;
    event.preventDefault();
    items[next]?.focus();
  };
  return (
    <div
      ref={menu}
      class="coin-chart-popover"
      role="menu"
      aria-label={translate('更多K线周期')}
      style={{
        left: `${place.left}px`,
        top: `${place.top}px`,
        width: `${place.width}px`,
        maxHeight: `${place.maxHeight}px`,
      }}
      onKeyDown={onKeyDown}
    >
      {EXTRA_INTERVALS.map((value) => (
        <button
          key={value}
          type="button"
          role="menuitemradio"
          aria-checked={value === interval}
          data-interval={value}
          onClick={() => onPick(value)}
        >
          {translate(LONG_INTERVAL_LABELS[value])}
        </button>
      ))}
    </div>
  );
}
