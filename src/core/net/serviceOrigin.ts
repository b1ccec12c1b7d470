// The service origin ("https://host[:port]"), as the host is configured: the host's setting is the
// one source for the content policy, the bridge scopes and the page's request address.
import { callNative } from '../desktop/native';

let origin: Promise<string> | null = null;

export function serviceOrigin(): Promise<string> {
  origin ??= callNative<string>('service_origin').then(
    (value) => {
      if (typeof value !== 'string' || !value.startsWith('https://'))
        throw new Error('service origin unavailable');
      return value;
    },
    (error: unknown) => {
      origin = null;
      throw error instanceof Error ? error : new Error(String(error));
    },
  );
  return origin;
}
