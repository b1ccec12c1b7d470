// Small helpers of the shell's navigation: the next render, polling for a screen, hash writing.

// Runs after the next render has been painted.
export function afterRender(work: () => void): void {
  requestAnimationFrame(() => setTimeout(work, 0));
}

// Waits for a screen's handle: at once when there, else every 50 ms for at most 10 s.
export function whenPresent<T>(
  get: () => T | null,
  run: (value: T) => void,
  onMissing: () => void,
): () => void {
  let tries = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const poll = () => {
    const value = get();
    if (value) {
      afterRender(() => run(value));
      return;
    }
    tries += 1;
    if (tries >= 200) {
      onMissing();
      return;
    }
    timer = setTimeout(poll, 50);
  };
  poll();
  return () => clearTimeout(timer);
}

export function replaceHash(hash: string): void {
  if (window.location.hash === hash) return;
  try {
    window.history.replaceState(window.history.state, '', hash);
  } catch {
    window.location.replace(hash);
  }
}

export function historyState(): Record<string, unknown> | null {
  const state: unknown = window.history.state;
  return state !== null && typeof state === 'object' ? (state as Record<string, unknown>) : null;
}
