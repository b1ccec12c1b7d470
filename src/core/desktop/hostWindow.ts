// The window operations the host offers the page ("window.*" commands and host events).
import { callNative } from './native';
import { desktopHost } from './host';

export interface Size {
  width: number;
  height: number;
}

export interface Monitor {
  workArea: Size; // physical pixels
  scaleFactor: number;
}

export interface CloseRequestedEvent {
  preventDefault(): void;
}

export const currentMonitor = () => callNative<Monitor | null>('window.current_monitor');
export const innerSize = () => callNative<Size>('window.inner_size'); // physical pixels
export const scaleFactor = () => callNative<number>('window.scale_factor');
export const setSize = (logical: Size) =>
  callNative<null>('window.set_size', { width: logical.width, height: logical.height });
export const center = () => callNative<null>('window.center');
export const setFullscreen = (fullscreen: boolean) =>
  callNative<null>('window.set_fullscreen', { fullscreen });
export const isFullscreen = () => callNative<boolean>('window.is_fullscreen');

export function onResized(callback: (size: Size) => void): () => void {
  return desktopHost().listen('resized', (payload) => callback(payload as Size));
}

// The window closes unless the handler calls preventDefault (an asynchronous handler is awaited;
// one that throws lets the window close).
export function onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): () => void {
  return desktopHost().listen('close-requested', (payload) => {
    const { id } = payload as { id: number };
    let prevented = false;
    const event: CloseRequestedEvent = {
      preventDefault() {
        prevented = true;
      },
    };
    void (async () => {
      try {
        await handler(event);
      } catch (error) {
        console.warn('[desktop] close handler failed', error);
        prevented = false;
      }
      await callNative('window.close_response', { id, allow: !prevented });
    })();
  });
}
