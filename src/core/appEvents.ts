// App-wide window events ("qv:" plus a word).

export type AppEventName =
  | 'qv:toast'
  | 'qv:unauth'
  | 'qv:app-ready'
  | 'qv:recover-page'
  | 'qv:dashboard'
  | 'qv:smart-subscriptions'
  | 'qv:admin-locked';

export function dispatchAppEvent(name: AppEventName, detail?: unknown): void {
  window.dispatchEvent(new CustomEvent(name, { detail }));
}

// Listens until the answer is called: one place that pairs each listener with its removal.
export function listen<E extends Event = Event>(
  target: Pick<EventTarget, 'addEventListener' | 'removeEventListener'>,
  type: string,
  handler: (event: E) => void,
): () => void {
  const listener = handler as EventListener;
  target.addEventListener(type, listener);
  return () => target.removeEventListener(type, listener);
}
