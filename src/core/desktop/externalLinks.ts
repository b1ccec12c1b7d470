// External addresses open in the user's browser, never inside the window.
import { isDesktopHost } from './host';
import { callNative } from './native';
import { translate } from '../language/language';

export const HTTPS_ONLY_MESSAGE = '只支持 HTTPS 链接';

// Fails with the platform's URL error for a text that is not a URL, and with HTTPS_ONLY_MESSAGE
// for anything but an https address without user name or password.
export async function openExternal(url: string): Promise<void> {
  if (!isDesktopHost()) return;
  const parsed = new URL(url);
  if (parsed.protocol !== 'https:' || parsed.username !== '' || parsed.password !== '') {
    throw new Error(translate(HTTPS_ONLY_MESSAGE));
  }
  await callNative<null>('open_external', { url: parsed.href });
}

function linkAddress(target: EventTarget | null): string | null {
  if (!(target instanceof Element)) return null;
  const link = target.closest('a[href], area[href]');
  return link instanceof HTMLAnchorElement || link instanceof HTMLAreaElement ? link.href : null;
}

// A click on a link to an https address opens the browser and leaves the page where it is.
// Links to the embedded interface itself (app://) and to other schemes are left alone.
export function interceptExternalLinks(doc: Document): () => void {
  const onClick = (event: MouseEvent) => {
    const address = linkAddress(event.target);
    if (address === null || !/^https:/i.test(address)) return;
    event.preventDefault();
    openExternal(address).catch(() => {});
  };
  doc.addEventListener('click', onClick);
  return () => doc.removeEventListener('click', onClick);
}

// window.open inside the host hands its address to the browser and opens no window.
export function replaceWindowOpen(win: Window): () => void {
  const original = win.open;
  win.open = (url?: string | URL) => {
    openExternal(String(url)).catch(() => {});
    return null;
  };
  return () => {
    win.open = original;
  };
}
