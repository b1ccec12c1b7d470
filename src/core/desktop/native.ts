// Named host commands: a JSON object of named arguments in, JSON or an error text out.

type Bridge = typeof import('./nativeBridge');
let bridge: Promise<Bridge> | null = null;

function loadBridge(): Promise<Bridge> {
  bridge ??= import('./nativeBridge').catch((error: unknown) => {
    bridge = null;
    throw error;
  });
  return bridge;
}

// Rejects with the host's error text (a string) when the command fails.
export async function callNative<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const { invokeNative } = await loadBridge();
  return (await invokeNative(name, args)) as T;
}
