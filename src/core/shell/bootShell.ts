// Removing the boot placeholder once the interface has decided what to show.
import { dispatchAppEvent } from '../appEvents';

declare global {
  interface Window {
    __qvAppReady?: boolean;
  }
}

export function mark(name: string): void {
  try {
    performance.mark(name);
  } catch {
    /* marks are diagnostics only */
  }
}

export function removeBootShell(): void {
  const shell = document.getElementById('boot-shell');
  if (shell) {
    shell.dataset.done = '1';
    shell.remove();
  }
  if (window.__qvAppReady) return;
  window.__qvAppReady = true;
  mark('qv_first_interactive_shell');
  dispatchAppEvent('qv:app-ready');
}
