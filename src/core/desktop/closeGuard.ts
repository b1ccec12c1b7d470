// Asks before the window closes while work is unfinished.
import { callNative } from './native';
import type { CloseRequestedEvent } from './hostWindow';

declare global {
  interface Window {
    // Unfinished service writes, counted by the service client.
    __qvPendingMutations?: number;
  }
}

export const EXIT_QUESTION_FAILED_WARNING = '[desktop] Exit confirmation unavailable; honoring close request';

// Busy: service writes still running, or a screen marked an update lock or an unsent draft.
export function isPageBusy(win: Window = window): boolean {
  const pending = win.__qvPendingMutations;
  if (pending !== undefined && pending !== null && pending !== 0) return true;
  return win.document.querySelector('[data-update-lock="true"], [data-unsent-draft="true"]') !== null;
}

// One guard for the page's life: while its question is open, further close requests are refused.
export function createCloseGuard(win: Window = window): (event: CloseRequestedEvent) => Promise<void> {
  let asking = false;
  return async (event) => {
    if (asking) {
      event.preventDefault();
      return;
    }
    if (!isPageBusy(win)) return;
    asking = true;
    try {
      const agreed = await callNative<boolean>('confirm_exit');
      if (agreed !== true) event.preventDefault();
    } catch (error) {
      // A question that cannot be asked must never keep the window open.
      console.warn(EXIT_QUESTION_FAILED_WARNING, error instanceof Error ? error.message : String(error));
    } finally {
      asking = false;
    }
  };
}
