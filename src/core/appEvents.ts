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
