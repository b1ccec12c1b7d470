// The bridge module, loaded on first use: invokes host commands by name.
import { desktopHost } from './host';

// The host answers failures with a text meant for the user; callers receive exactly that text.
export async function invokeNative(name: string, args: Record<string, unknown>): Promise<unknown> {
  try {
    return await desktopHost().invoke(name, args);
  } catch (error) {
    throw error instanceof Error ? error.message : String(error);
  }
}
