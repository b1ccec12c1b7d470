// Starts the build self-check when the host runs in its self-check mode. Outside it the check's
// module is never loaded.
import { windowSizingDone } from '../desktop/desktopIntegration';
import { isDesktopHost } from '../desktop/host';
import { callNative } from '../desktop/native';
import { cutDetail, describeFailure } from './reportDetail';

export async function startNativeSmokeIfEnabled(): Promise<void> {
  if (!isDesktopHost()) return;
  let enabled: unknown = false;
  try {
    enabled = await callNative<unknown>('native_smoke_enabled');
  } catch {
    return;
  }
  if (enabled !== true) return;
  try {
    // The window check compares against the start-up sizing, so that must have been done first.
    await windowSizingDone();
    const { runNativeSmoke } = await import('./nativeSmoke');
    await runNativeSmoke();
  } catch (error) {
    // The check's own module did not load: report that at once rather than wait for the watchdog.
    const detail = cutDetail(describeFailure(error));
    await callNative('native_smoke_report', { success: false, detail }).catch(() => undefined);
  }
}
