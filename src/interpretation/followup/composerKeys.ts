// Enter alone sends; Enter with a modifier does not (Shift+Enter breaks the line); an Enter that
// belongs to an input-method composition is the input method's.
export function sendsOnEnter(event: {
  key: string;
  isComposing?: boolean;
  keyCode?: number;
  shiftKey?: boolean;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
}): boolean {
  if (event.key !== 'Enter' || event.isComposing || event.keyCode === 229) return false;
  return !event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey;
}
