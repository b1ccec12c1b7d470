// The page body's scroll lock, shared by every open dialog: the first holder saves the body's
// overflow and hides it, the last one restores it.
let holders = 0;
let savedOverflow = '';

export function lockScroll(): () => void {
  if (holders === 0) {
    savedOverflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
  }
  holders += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holders -= 1;
    if (holders === 0) document.body.style.overflow = savedOverflow;
  };
}
