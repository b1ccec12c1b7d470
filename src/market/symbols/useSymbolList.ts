// The catalogue's symbol list for a list that is open: the cached rows at once, then the loaded ones;
// a retry loads again past the cache.
import { useEffect, useState } from 'preact/hooks';
import { cachedSymbols, loadSymbols, type SymbolItem } from './catalogue';

export type LoadState = 'idle' | 'loading' | 'failed';

export interface SymbolList {
  items: SymbolItem[];
  state: LoadState;
  retry(): void;
}

// `load`: the list is open and wants the catalogue. `onFailed` runs when a load fails.
export function useSymbolList(load: boolean, onFailed?: () => void): SymbolList {
  const [items, setItems] = useState<SymbolItem[]>(() => cachedSymbols());
  const [state, setState] = useState<LoadState>('idle');
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    if (!load) return;
    let current = true;
    setItems(cachedSymbols());
    setState('loading');
    loadSymbols({ force: attempt > 0 }).then(
      (list) => {
        if (!current) return;
        setItems(list);
        setState('idle');
      },
      () => {
        if (!current) return;
        onFailed?.();
        setState('failed');
      },
    );
    return () => {
      current = false;
    };
  }, [load, attempt]);
  return { items, state, retry: () => setAttempt((value) => value + 1) };
}
