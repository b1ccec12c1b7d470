// The dialog manager: finds the open dialogs in the document, keeps focus inside the top one and
// gives it back when it closes, locks the page scroll, closes the top one on Escape or Back.
import { lockScroll } from './scrollLock';

const DIALOG_SELECTOR =
  '[role="dialog"]:not(.ut-modal), [role="alertdialog"], dialog[open], .drawer, .hmodal, .cfg-panel, .ind-sheet';
const CLOSE_SELECTOR = '[data-dialog-close], .sheet-x, .nw-m-x, .sm-close';
const MASK_SELECTOR =
  '.cfg-mask, .drawer-mask, .sheet-mask, .hmodal-mask, .obs-mask, .wa-mask, .nw-mask, .sm-mask';
const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), a[href], summary, [tabindex]:not([tabindex^="-"])';
const OPEN_DIALOG_LEVEL = 100_000;

export interface DialogStackHandle {
  openDialogs(): HTMLElement[];
  closeAllAndWait(): Promise<void>;
  remove(): void;
}

function isVisible(element: HTMLElement): boolean {
  if (!element.isConnected || element.getClientRects().length === 0) return false;
  return getComputedStyle(element).visibility !== 'hidden';
}

function stackingLevel(element: HTMLElement): number {
  if (element instanceof HTMLDialogElement && element.open) return OPEN_DIALOG_LEVEL;
  let level = 0;
  for (let node: HTMLElement | null = element; node && node !== document.body; node = node.parentElement) {
    const z = Number.parseInt(getComputedStyle(node).zIndex, 10);
    if (Number.isInteger(z) && z > level) level = z;
  }
  return level;
}

export function findOpenDialogs(root: Document = document): HTMLElement[] {
  const found = Array.from(root.querySelectorAll<HTMLElement>(DIALOG_SELECTOR)).filter(isVisible);
  // A stable sort keeps document order among equal levels: later in the document is on top.
  return found
    .map((element, index) => ({ element, index, level: stackingLevel(element) }))
    .sort((a, b) => a.level - b.level || a.index - b.index)
    .map((entry) => entry.element);
}

function closeControl(dialog: HTMLElement): HTMLElement | null {
  const candidates = [
    ...dialog.querySelectorAll<HTMLElement>(CLOSE_SELECTOR),
    ...Array.from(dialog.querySelectorAll<HTMLButtonElement>('button[aria-label]')).filter((button) =>
      (button.getAttribute('aria-label') ?? '').startsWith('关闭'),
    ),
  ];
  return candidates.find((control) => !(control as HTMLButtonElement).disabled) ?? null;
}

// Escape on the top dialog: its close control, else close a dialog element, else its mask.
export function dismissDialog(dialog: HTMLElement): boolean {
  const control = closeControl(dialog);
  if (control) {
    control.click();
    return true;
  }
  if (dialog instanceof HTMLDialogElement && dialog.open) {
    dialog.close();
    return true;
  }
  const mask = dialog.closest<HTMLElement>(MASK_SELECTOR) ?? findMaskSibling(dialog);
  if (mask) {
    mask.click();
    return true;
  }
  return false;
}

// Masks are often siblings placed before the panel rather than its parents.
function findMaskSibling(dialog: HTMLElement): HTMLElement | null {
  for (let node: HTMLElement | null = dialog; node; node = node.parentElement) {
    const mask = node.parentElement?.querySelector<HTMLElement>(`:scope > :is(${MASK_SELECTOR})`);
    if (mask) return mask;
  }
  return null;
}

function focusablesIn(dialog: HTMLElement): HTMLElement[] {
  return Array.from(dialog.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (element) => element.getClientRects().length > 0,
  );
}

function focusInto(dialog: HTMLElement): void {
  const first = focusablesIn(dialog)[0];
  if (first) {
    first.focus();
    return;
  }
  if (!dialog.hasAttribute('tabindex')) dialog.setAttribute('tabindex', '-1');
  dialog.focus();
}

const randomId = (): string =>
  typeof crypto !== 'undefined' && 'randomUUID' in crypto
    ? crypto.randomUUID()
    : `${Date.now()}-${Math.random()}`;

interface HistoryState {
  __qvDialog?: string;
  [field: string]: unknown;
}

function historyState(): HistoryState | null {
  const state: unknown = window.history.state;
  return state !== null && typeof state === 'object' ? (state as HistoryState) : null;
}

let installed: DialogStackHandle | null = null;

export function dialogStack(): DialogStackHandle | null {
  return installed;
}

export function installDialogStack(): DialogStackHandle {
  if (installed) return installed;
  let open: HTMLElement[] = [];
  const focusMemory = new Map<HTMLElement, Element | null>();
  let releaseScroll: (() => void) | null = null;
  let entryId: string | null = null;
  let selfMove = false;
  let frame = 0;

  // A dialog mark left in the current entry by an earlier page life means nothing now.
  const leftover = historyState();
  if (leftover?.__qvDialog) {
    const { __qvDialog: _dropped, ...rest } = leftover;
    void _dropped;
    window.history.replaceState(Object.keys(rest).length ? rest : null, '', window.location.href);
  }

  const entryIsCurrent = () => entryId !== null && historyState()?.__qvDialog === entryId;

  function goBackFromEntry(): void {
    if (!entryIsCurrent()) {
      entryId = null;
      return;
    }
    entryId = null;
    selfMove = true;
    window.history.back();
  }

  function evaluate(): void {
    frame = 0;
    const next = findOpenDialogs();
    const before = open;
    open = next;
    const focused = document.activeElement;
    for (const dialog of next) if (!focusMemory.has(dialog)) focusMemory.set(dialog, focused);
    for (const dialog of before) {
      if (next.includes(dialog)) continue;
      const remembered = focusMemory.get(dialog);
      focusMemory.delete(dialog);
      const top = next.at(-1);
      if (remembered instanceof HTMLElement && remembered.isConnected && (!top || top.contains(remembered))) {
        remembered.focus();
      }
    }
    const top = next.at(-1);
    if (top && top !== before.at(-1) && !top.contains(document.activeElement)) focusInto(top);

    if (next.length > 0 && !releaseScroll) releaseScroll = lockScroll();
    if (next.length === 0 && releaseScroll) {
      releaseScroll();
      releaseScroll = null;
    }
    if (before.length === 0 && next.length > 0 && entryId === null) {
      entryId = randomId();
      window.history.pushState({ ...(historyState() ?? {}), __qvDialog: entryId }, '', window.location.href);
    } else if (before.length > 0 && next.length === 0) {
      goBackFromEntry();
    }
  }

  const schedule = () => {
    if (!frame) frame = requestAnimationFrame(evaluate);
  };
  const observer = new MutationObserver(schedule);
  observer.observe(document.body, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ['open', 'hidden', 'aria-hidden', 'class', 'style'],
  });

  function onKey(event: KeyboardEvent): void {
    if (event.defaultPrevented || event.isComposing) return;
    const top = open.filter((dialog) => dialog.isConnected).at(-1);
    if (!top) return;
    if (event.key === 'Escape') {
      if (dismissDialog(top)) {
        event.preventDefault();
        event.stopPropagation();
      }
    } else if (event.key === 'Tab') {
      const items = focusablesIn(top);
      if (items.length === 0) {
        event.preventDefault();
        return;
      }
      const first = items[0];
      const last = items.at(-1);
      const active = document.activeElement;
      if (event.shiftKey && (active === first || !top.contains(active))) {
        event.preventDefault();
        last?.focus();
      } else if (!event.shiftKey && (active === last || !top.contains(active))) {
        event.preventDefault();
        first?.focus();
      }
    }
  }

  function onPopState(): void {
    if (selfMove) {
      selfMove = false;
      return;
    }
    if (entryId !== null && historyState()?.__qvDialog !== entryId) {
      entryId = null;
      const top = open.at(-1);
      if (top) dismissDialog(top);
    }
  }

  document.addEventListener('keydown', onKey, true);
  window.addEventListener('popstate', onPopState);

  const handle: DialogStackHandle = {
    openDialogs: () => [...open],
    closeAllAndWait() {
      if (!entryIsCurrent()) return Promise.resolve();
      return new Promise<void>((resolve) => {
        for (const dialog of [...open].reverse()) dismissDialog(dialog);
        entryId = null;
        selfMove = true;
        const done = () => {
          window.removeEventListener('popstate', done);
          resolve();
        };
        window.addEventListener('popstate', done);
        window.history.back();
      });
    },
    remove() {
      observer.disconnect();
      cancelAnimationFrame(frame);
      document.removeEventListener('keydown', onKey, true);
      window.removeEventListener('popstate', onPopState);
      releaseScroll?.();
      installed = null;
    },
  };
  installed = handle;
  schedule();
  return handle;
}
