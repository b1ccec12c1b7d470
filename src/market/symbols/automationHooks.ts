// The symbol picker as the end-to-end tests drive it (loaded only under WebDriver automation): a
// picker mounted on its own in the page, whatever screen is shown.
import { createElement, render } from 'preact';
import { SymbolPicker, SymbolPickerDialog } from './SymbolPicker';

export { loadSymbols } from './catalogue';

// Mounts a picker of the given form at the top left of the page; answers the value it reports.
export function mountPicker(form: 'menu' | 'dialog'): { picked(): string[]; remove(): void } {
  const host = document.createElement('div');
  host.dataset.testPicker = form;
  host.style.cssText = 'position:fixed;left:16px;top:16px;z-index:2000';
  document.body.append(host);
  const picked: string[] = [];
  const onValueChange = (symbol: string) => picked.push(symbol);
  const picker = form === 'menu' ? SymbolPicker : SymbolPickerDialog;
  render(createElement(picker, { value: '', label: '添加看盘币种', showPair: true, onValueChange }), host);
  return {
    picked: () => [...picked],
    remove: () => {
      render(null, host);
      host.remove();
    },
  };
}
