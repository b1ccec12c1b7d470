// The search form's state: one search at a time, the newest winning; cancel() ends the running one
// (a tab change, leaving the screen).
import { useRef, useState } from 'preact/hooks';
import { hasContract } from '../market/symbols/catalogue';
import { assetToSymbol, isContractSymbol } from '../market/symbols/symbolRules';
import { smartMoney } from './kit';
import { runSearch, type SearchDeps, type SearchOutcome } from './searchFlow';

const deps: SearchDeps = {
  lookup: (address, signal) => smartMoney.walletLookup(address, undefined, { signal }),
  assetToSymbol,
  isContractSymbol,
  hasContract,
};

export function useSearch(act: (outcome: SearchOutcome) => void) {
  const [text, setText] = useState('');
  const [running, setRunning] = useState(false);
  const controller = useRef<AbortController | null>(null);

  const cancel = () => {
    controller.current?.abort();
    controller.current = null;
    setRunning(false);
  };

  const submit = async () => {
    controller.current?.abort();
    const own = new AbortController();
    controller.current = own;
    setRunning(true);
    const outcome = await runSearch(text, deps, own.signal);
    if (controller.current !== own) return;
    controller.current = null;
    setRunning(false);
    if (!outcome) return;
    if (outcome.kind !== 'toast') setText('');
    act(outcome);
  };

  return { text, setText, running, submit, cancel };
}
