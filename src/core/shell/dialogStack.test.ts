import { afterEach, describe, expect, it, vi } from 'vitest';
import { dismissDialog } from './dialogStack';

// Which control Escape uses to close a dialog. Finding the open dialogs needs layout boxes, which
// only the real window has; the end-to-end tests cover that part.
describe('dismissDialog', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  function setUp(html: string): { dialog: HTMLElement; clicked: string[] } {
    document.body.innerHTML = html;
    const clicked: string[] = [];
    document.body.addEventListener('click', (event) => clicked.push((event.target as HTMLElement).id));
    const dialog = document.querySelector<HTMLElement>('[role="dialog"], dialog');
    if (!dialog) throw new Error('fixture without a dialog');
    return { dialog, clicked };
  }

  it.each([
    ['a marked close control', '<div role="dialog"><button id="x" data-dialog-close></button></div>', 'x'],
    ['a sheet close button', '<div role="dialog"><button id="x" class="sheet-x"></button></div>', 'x'],
    [
      'a button labelled 关闭',
      '<div role="dialog"><button id="ok">好</button><button id="x" aria-label="关闭窗口"></button></div>',
      'x',
    ],
    [
      'the enabled control, skipping a disabled one',
      '<div role="dialog"><button id="a" class="sm-close" disabled></button><button id="x" data-dialog-close></button></div>',
      'x',
    ],
    [
      'the enclosing mask',
      '<div id="mask" class="sheet-mask"><div role="dialog"><p>hi</p></div></div>',
      'mask',
    ],
    [
      'a mask beside the panel',
      '<div><div id="mask" class="drawer-mask"></div><div role="dialog"></div></div>',
      'mask',
    ],
  ])('%s', (_name, html, expected) => {
    const { dialog, clicked } = setUp(html);
    expect(dismissDialog(dialog)).toBe(true);
    expect(clicked).toEqual([expected]);
  });

  it('closes an open dialog element without a control', () => {
    const { dialog } = setUp('<dialog open><p>hi</p></dialog>');
    const close = vi.fn();
    (dialog as HTMLDialogElement).close = close;
    expect(dismissDialog(dialog)).toBe(true);
    expect(close).toHaveBeenCalled();
  });

  it('does nothing to a dialog it cannot close', () => {
    const { dialog, clicked } = setUp('<div role="dialog"><button id="ok">好</button></div>');
    expect(dismissDialog(dialog)).toBe(false);
    expect(clicked).toEqual([]);
  });
});
