// Large screens are separate modules, loaded on first use: one request per key at a time, a
// time-out per attempt, a few retries, then a page error that offers to reopen the page.
import { useEffect, useState } from 'preact/hooks';
import type { ComponentType, JSX } from 'preact';
import { translate } from '../language/language';
import { dispatchAppEvent } from '../appEvents';

export const LOAD_TIMEOUT_MS = 12_000;
export const LOAD_ATTEMPTS = 3;
export const RETRY_STEP_MS = 600;

const loading = new Map<string, Promise<unknown>>();
const loaded = new Map<string, unknown>();

// A failed request forgets its promise so that the next attempt loads again.
export function loadModule<T>(key: string, load: () => Promise<T>): Promise<T> {
  const running = loading.get(key);
  if (running) return running as Promise<T>;
  const promise = load().then(
    (module) => {
      loaded.set(key, module);
      return module;
    },
    (error: unknown) => {
      loading.delete(key);
      throw error;
    },
  );
  loading.set(key, promise);
  return promise;
}

export function loadedModule<T>(key: string): T | undefined {
  return loaded.get(key) as T | undefined;
}

function withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('screen load timed out')), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}

// Tries up to LOAD_ATTEMPTS times, waiting 600 ms × the attempt number between attempts.
export async function loadWithRetries<T>(
  key: string,
  load: () => Promise<T>,
  alive: () => boolean = () => true,
): Promise<T> {
  let attempt = 0;
  for (;;) {
    attempt += 1;
    try {
      return await withTimeout(loadModule(key, load), LOAD_TIMEOUT_MS);
    } catch (error) {
      loading.delete(key);
      if (attempt >= LOAD_ATTEMPTS || !alive()) throw error;
      await new Promise((resolve) => setTimeout(resolve, RETRY_STEP_MS * attempt));
    }
  }
}

export function AsyncWorkspaceLoading({ title }: { title: string }): JSX.Element {
  return (
    <div class="async-loading" role="status" aria-live="polite">
      <span class="async-spinner" aria-hidden="true" />
      <span>{translate('正在打开' + title + '…')}</span>
    </div>
  );
}

export function AsyncPageError(): JSX.Element {
  return (
    <div class="async-error" role="alert">
      <h2>{translate('页面暂时没打开')}</h2>
      <p>{translate('请检查网络，恢复连接后重新打开。')}</p>
      <button type="button" class="qv-button" onClick={() => dispatchAppEvent('qv:recover-page')}>
        {translate('重新打开')}
      </button>
    </div>
  );
}

interface LazyScreenProps<P> {
  moduleKey: string;
  load: () => Promise<{ default: ComponentType<P> }>;
  title: string | null; // null: no loading placeholder
  props: P;
}

export function LazyScreen<P>({ moduleKey, load, title, props }: LazyScreenProps<P>): JSX.Element | null {
  const [Screen, setScreen] = useState<ComponentType<P> | null>(
    () => loadedModule<{ default: ComponentType<P> }>(moduleKey)?.default ?? null,
  );
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    if (Screen) return;
    let alive = true;
    loadWithRetries(moduleKey, load, () => alive).then(
      (module) => {
        if (alive) setScreen(() => module.default);
      },
      (error: unknown) => {
        console.warn('[app] 页面加载失败', moduleKey, error instanceof Error ? error.message : String(error));
        if (alive) setFailed(true);
      },
    );
    return () => {
      alive = false;
    };
  }, [moduleKey]);
  if (Screen) return <Screen {...(props as P & JSX.IntrinsicAttributes)} />;
  if (failed) return <AsyncPageError />;
  return title === null ? null : <AsyncWorkspaceLoading title={title} />;
}
