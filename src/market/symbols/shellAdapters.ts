// What this folder lends the shell (merged into the shell's services by the composition root).
import { createElement } from 'preact';
import type { SearchDropProps as HeaderDropProps, ShellServices } from '../../core/shell/shellServices';
import { assetToSymbol, hasContract, isContractSymbol, loadSymbols } from './catalogue';
import { isFavourite, toggleFavourite } from '../../core/settings/settingsStore';
import { SearchDrop } from './SearchDrop';

// The header owns the search field and closes the drop on presses outside it, so its drop shows no
// field of its own and leaves outside presses to the header.
function HeaderSearchDrop(props: HeaderDropProps) {
  return createElement(SearchDrop, { ...props, showInput: false, closeOnOutsidePress: false });
}

export const symbolServices = {
  assetToSymbol,
  isContractSymbol: (symbol: string) => isContractSymbol(symbol),
  hasContract,
  loadSymbols: () => loadSymbols(),
  SearchDrop: HeaderSearchDrop,
  addFavourite: async (symbol: string) => {
    if (!isFavourite(symbol)) await toggleFavourite(symbol);
  },
} satisfies Partial<ShellServices>;
