// The open coin tabs above the analysis workspace.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { translate } from '../language/language';
import { afterClose, readTabs, writeTabs } from './symbolTabsList';

interface Props {
  owner: string | null;
  symbol: string;
  onSelect(symbol: string): void;
  onAdd(anchor: HTMLElement): void;
}

export function SymbolTabs({ owner, symbol, onSelect, onAdd }: Props): JSX.Element {
  const [tabs, setTabs] = useState(() => readTabs(owner, symbol));
  const row = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const next = readTabs(owner, symbol);
    setTabs(next);
    writeTabs(owner, next);
  }, [owner, symbol]);

  useEffect(() => {
    row.current
      ?.querySelector('[aria-selected="true"]')
      ?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [tabs, symbol]);

  function close(closed: string): void {
    const result = afterClose(tabs, closed, symbol);
    setTabs(result.tabs);
    writeTabs(owner, result.tabs);
    if (result.selected !== symbol) onSelect(result.selected);
  }

  function onKey(event: KeyboardEvent): void {
    const index = tabs.indexOf(symbol);
    const pick = (i: number) => {
      const next = tabs[(i + tabs.length) % tabs.length];
      if (next) onSelect(next);
    };
    if (event.key === 'ArrowRight') pick(index + 1);
    else if (event.key === 'ArrowLeft') pick(index - 1);
    else if (event.key === 'Home') pick(0);
    else if (event.key === 'End') pick(tabs.length - 1);
    else if (event.key === 'Delete' && tabs.length > 1) close(symbol);
    else return;
    event.preventDefault();
  }

  function onWheel(event: WheelEvent): void {
    const element = row.current;
    if (
      !element ||
      element.scrollWidth <= element.clientWidth ||
      Math.abs(event.deltaY) <= Math.abs(event.deltaX)
    )
      return;
    element.scrollLeft += event.deltaY;
    event.preventDefault();
  }

  return (
    <div class="symbol-tabs">
      <div class="symbol-tabs-row" role="tablist" ref={row} onKeyDown={onKey} onWheel={onWheel}>
        {tabs.map((tab) => (
          <div class="symbol-tab" key={tab} aria-selected={tab === symbol ? 'true' : 'false'}>
            <button
              type="button"
              role="tab"
              class="symbol-tab-name"
              aria-selected={tab === symbol}
              tabIndex={tab === symbol ? 0 : -1}
              onClick={() => onSelect(tab)}
            >
              {tab.slice(0, -4)}
              <small>USDT</small>
            </button>
            <button
              type="button"
              class="symbol-tab-close"
              aria-label={translate('关闭') + ' ' + tab}
              disabled={tabs.length <= 1}
              onClick={() => close(tab)}
            >
              ×
            </button>
          </div>
        ))}
      </div>
      <button
        type="button"
        class="symbol-tab-add"
        title={translate('添加币种 · Ctrl / ⌘ K')}
        onClick={(event) => onAdd(event.currentTarget)}
      >
        ＋
      </button>
    </div>
  );
}
