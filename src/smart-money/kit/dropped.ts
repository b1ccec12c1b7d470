// The abort errors of answers that no longer belong to the view that asked: callers ignore them
// like any cancellation.
export const VIEW_CHANGED = 'Veru changed';
export const ACCOUNT_CHANGED = 'Account changed';

export function droppedError(message: typeof VIEW_CHANGED | typeof ACCOUNT_CHANGED): Error {
  return new DOMException(message, 'AbortError');
}
