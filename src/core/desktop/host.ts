// The host's bridge object, present in the page only inside the desktop host.

export interface DesktopHost {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, callback: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __qvHost?: DesktopHost;
  }
}

export function isDesktopHost(): boolean {
  return typeof window !== 'undefined' && typeof window.__qvHost?.invoke === 'function';
}

export function desktopHost(): DesktopHost {
  const host = typeof window !== 'undefined' ? window.__qvHost : undefined;
  if (!host) throw new Error('desktop host unavailable');
  return host;
}
