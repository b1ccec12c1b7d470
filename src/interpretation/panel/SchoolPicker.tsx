// The school picker: a button with the chosen school that opens the list "选择分析视角". Escape
// closes it with focus back on the button; Tab, a press outside or the screen going inactive close
// it too; the arrow keys, Home and End move among the schools that can be chosen.
import type { JSX } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { translate } from '../../core/language/language';
import type { School } from '../board';
import { pickerFocusAfter, pickerPlacement, type PickerPlacement } from './pickerPlacement';
import type { OfferedSchool } from './schoolChoice';

interface Props {
  school: School;
  offered: readonly OfferedSchool[];
  active: boolean;
  onSelect(school: School): void;
}

export function SchoolPicker({ school, offered, active, onSelect }: Props): JSX.Element {
  const [placement, setPlacement] = useState<PickerPlacement | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const open = placement !== null;

  const close = (refocus: boolean) => {
    setPlacement(null);
    if (refocus) button.current?.focus();
  };

  const toggle = () => {
    if (open || !button.current) return close(false);
    const rect = button.current.getBoundingClientRect();
    setPlacement(pickerPlacement(rect, window.innerWidth, window.innerHeight));
  };

  useEffect(() => {
    if (!active && open) close(false);
  }, [active]);

  // Opening focuses the chosen school (or the first one that can be chosen).
  useLayoutEffect(() => {
    if (!open) return;
    const items = [...(list.current?.querySelectorAll<HTMLButtonElement>('button') ?? [])];
    (
      items.find((item) => item.dataset.school === school && !item.disabled) ?? items.find((i) => !i.disabled)
    )?.focus();
    const outside = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && !list.current?.contains(target) && !button.current?.contains(target)) close(false);
    };
    document.addEventListener('pointerdown', outside, true);
    return () => document.removeEventListener('pointerdown', outside, true);
  }, [open]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      return close(true);
    }
    if (event.key === 'Tab') return close(false);
    const items = [...(list.current?.querySelectorAll<HTMLButtonElement>('button') ?? [])];
    const index = items.findIndex((item) => item === document.activeElement);
    const next = pickerFocusAfter(
      event.key,
      index,
      items.map((item) => !item.disabled),
    );
    if (next === null) return;
    event.preventDefault();
    items[next]?.focus();
  };

  return (
    <div class="school-picker">
      <button
        ref={button}
        type="button"
        class="school-picker-button"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={toggle}
        data-school-picker
      >
        <span class="school-picker-caption">{translate('选择视角')}</span>
        <span class="school-picker-value">
          <b>{translate(school)}</b>
          <span aria-hidden="true">⌄</span>
        </span>
      </button>
      {placement && (
        <ul
          ref={list}
          class="school-picker-list"
          role="listbox"
          aria-label={translate('选择分析视角')}
          style={{
            left: `${placement.left}px`,
            top: `${placement.top}px`,
            width: `${placement.width}px`,
            maxHeight: `${placement.maxHeight}px`,
          }}
          onKeyDown={onKeyDown}
        >
          {offered.map((entry) => (
            <li key={entry.name} role="option" aria-selected={entry.name === school}>
              <button
                type="button"
                data-school={entry.name}
                disabled={!entry.available}
                onClick={() => {
                  close(true);
                  onSelect(entry.name);
                }}
              >
                <span>{translate(entry.name)}</span>
                {entry.name === school && <span aria-hidden="true">✓</span>}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
