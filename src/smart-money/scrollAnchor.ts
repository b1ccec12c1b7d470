// Keeps what the user reads in place when a list under it changes: before the change, note the
// first card visible in the window and where it stands; after the render, scroll by however far
// that card moved.

export interface ScrollAnchor {
  key: string;
  top: number;
}

// The first card (an element with data-key inside root) whose bottom is below the window's top;
// none when the window is not scrolled.
export function captureAnchor(root: Element | null): ScrollAnchor | null {
  if (!root || window.scrollY <= 0) return null;
  for (const card of root.querySelectorAll<HTMLElement>('[data-key]')) {
    const box = card.getBoundingClientRect();
    if (box.bottom > 0) return { key: card.dataset.key ?? '', top: box.top };
  }
  return null;
}

export function restoreAnchor(root: Element | null, anchor: ScrollAnchor | null): void {
  if (!root || !anchor) return;
  const card = [...root.querySelectorAll<HTMLElement>('[data-key]')].find(
    (el) => el.dataset.key === anchor.key,
  );
  if (!card) return;
  const moved = card.getBoundingClientRect().top - anchor.top;
  if (moved !== 0) window.scrollBy(0, moved);
}
