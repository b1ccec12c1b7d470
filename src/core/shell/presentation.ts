// Presentation mode of the analysis workspace: the host window goes full screen and the chart
// pane grows into it.
import { signal } from '@preact/signals';
import { onFullscreenLeft, setWindowFullscreen } from '../desktop/desktopIntegration';
import { isDesktopHost } from '../desktop/host';

export const presenting = signal(false);
const CHART_PANE = '[data-chart-pane]';
const MOVE_MS = 280;
const EASING = 'cubic-bezier(.2,.7,.2,1)';

function reducedMotion(): boolean {
  try {
    return window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  } catch {
    return true;
  }
}

// Moves the chart pane from its old box to its new one.
function animatePane(change: () => void): void {
  const pane = document.querySelector<HTMLElement>(CHART_PANE);
  const before = pane?.getBoundingClientRect();
  change();
  if (!pane || !before || reducedMotion() || typeof pane.animate !== 'function') return;
  requestAnimationFrame(() => {
    const after = pane.getBoundingClientRect();
    if (!after.width || !after.height) return;
    pane.animate(
      [
        {
          transformOrigin: 'top left',
          transform: `translate(${before.left - after.left}px, ${before.top - after.top}px) scale(${before.width / after.width}, ${before.height / after.height})`,
        },
        { transformOrigin: 'top left', transform: 'none' },
      ],
      { duration: MOVE_MS, easing: EASING },
    );
  });
}

function setMarker(on: boolean): void {
  animatePane(() => {
    document.documentElement.classList.toggle('qv-presenting', on);
    presenting.value = on;
  });
}

async function fullscreen(on: boolean): Promise<void> {
  if (isDesktopHost()) {
    await setWindowFullscreen(on);
    return;
  }
  if (on) await document.documentElement.requestFullscreen();
  else if (document.fullscreenElement) await document.exitFullscreen();
}

export async function setPresenting(on: boolean): Promise<void> {
  if (presenting.value === on) return;
  try {
    await fullscreen(on);
    setMarker(on);
  } catch (error) {
    console.warn('Fullscreen unavailable', error instanceof Error ? error.message : String(error));
  }
}

// Leaving full screen by other means (the window manager, a key of the host) ends presenting too.
export function watchFullscreenExit(): () => void {
  const onDocument = () => {
    if (!document.fullscreenElement && presenting.value && !isDesktopHost()) setMarker(false);
  };
  document.addEventListener('fullscreenchange', onDocument);
  const stopHost = onFullscreenLeft(() => {
    if (presenting.value) setMarker(false);
  });
  return () => {
    document.removeEventListener('fullscreenchange', onDocument);
    stopHost();
  };
}
