// Integration of the page with the desktop window: start-up size, the close guard, external
// links, full screen.
import { createCloseGuard } from './closeGuard';
import { interceptExternalLinks, replaceWindowOpen } from './externalLinks';
import { isDesktopHost } from './host';
import {
  center,
  currentMonitor,
  isFullscreen,
  onCloseRequested,
  onResized,
  setFullscreen,
  setSize,
} from './hostWindow';

const FALLBACK_WORK_AREA = { width: 1328, height: 848 };

// The start-up window size for a work area in logical pixels.
export function fitWindowSize(workWidth: number, workHeight: number): { width: number; height: number } {
  const usable = (value: number) => Number.isFinite(value) && value > 0;
  const w = usable(workWidth) ? workWidth : FALLBACK_WORK_AREA.width;
  const h = usable(workHeight) ? workHeight : FALLBACK_WORK_AREA.height;
  return {
    width: Math.max(960, Math.min(1280, Math.floor(w - 48))),
    height: Math.max(600, Math.min(800, Math.floor(h - 48))),
  };
}

async function sizeWindowToMonitor(): Promise<void> {
  try {
    const monitor = await currentMonitor();
    if (!monitor) return;
    const scale = monitor.scaleFactor > 0 ? monitor.scaleFactor : 1;
    await setSize(fitWindowSize(monitor.workArea.width / scale, monitor.workArea.height / scale));
    await center();
  } catch (error) {
    console.warn('Window sizing unavailable', error instanceof Error ? error.message : String(error));
  }
}

let sizing: Promise<void> = Promise.resolve();

// Settles once the start-up window sizing has been done (or given up).
export function windowSizingDone(): Promise<void> {
  return sizing;
}

// Runs once at start-up; answers a function that removes what it installed.
export function installDesktopIntegration(): () => void {
  if (!isDesktopHost()) return () => {};
  sizing = sizeWindowToMonitor();
  const removers: Array<() => void> = [
    onCloseRequested(createCloseGuard(window)),
    interceptExternalLinks(document),
    replaceWindowOpen(window),
  ];
  return () => {
    for (const remove of removers.splice(0)) remove();
  };
}

export async function setWindowFullscreen(on: boolean): Promise<void> {
  if (!isDesktopHost()) return;
  await setFullscreen(on);
}

// On every resize of the window, calls back when the window is no longer in full screen.
export function onFullscreenLeft(callback: () => void): () => void {
  if (!isDesktopHost()) return () => {};
  return onResized(() => {
    isFullscreen().then(
      (fullscreen) => {
        if (!fullscreen) callback();
      },
      () => {},
    );
  });
}
