// Named host commands: a JSON object of named arguments in, JSON or an error text out.

import { lazyChunk } from '../lazyChunk';

const loadBridge = lazyChunk(() => import('./nativeBridge'));

// Rejects with the host's error text (a string) when the command fails.
export async function callNative<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const { invokeNative } = await loadBridge();
  return (await invokeNative(name, args)) as T;
}
