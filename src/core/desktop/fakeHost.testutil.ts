// A stand-in for the host's bridge object in unit tests: commands answer through handlers, events
// are emitted by the test.
import type { DesktopHost } from './host';

export { deferred, type Deferred } from '../deferred.testutil';

type Handler = (args: Record<string, unknown>) => unknown;

export class FakeHost implements DesktopHost {
  readonly calls: Array<{ name: string; args: Record<string, unknown> }> = [];
  private readonly handlers = new Map<string, Handler>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  // A handler's return value is the answer; a thrown value is the host's error text.
  handle(name: string, handler: Handler): this {
    this.handlers.set(name, handler);
    return this;
  }

  invoke(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ name, args });
    const handler = this.handlers.get(name);
    if (!handler) return Promise.reject(new Error(`未知命令：${name}`));
    return Promise.resolve().then(() => handler(args));
  }

  listen(event: string, callback: (payload: unknown) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(callback);
    return () => set.delete(callback);
  }

  emit(event: string, payload: unknown): void {
    for (const callback of [...(this.listeners.get(event) ?? [])]) callback(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  callsOf(name: string): Array<Record<string, unknown>> {
    return this.calls.filter((call) => call.name === name).map((call) => call.args);
  }
}

export function installFakeHost(host: FakeHost): void {
  Object.defineProperty(window, '__qvHost', { value: host, configurable: true, writable: true });
}

export function removeFakeHost(): void {
  delete window.__qvHost;
}
