// The interface language: which one is shown, loading what it needs, and translating texts into it.
// The English dictionary and the Traditional Chinese converter are large, so each is loaded only
// when its language is chosen, once for the page's life.
import { signal, type ReadonlySignal } from '@preact/signals';
import { HAN, compileEnglish, toEnglish, type EnglishDictionary } from './englishRules';

export type InterfaceLanguage = 'zh-Hans' | 'zh-Hant' | 'en';

export const LANGUAGE_KEY = 'qv-interface-language';
export const CACHE_LIMIT = 2_500;

export interface LanguageResources {
  loadEnglish(): Promise<Readonly<Record<string, string>>>;
  loadConverter(): Promise<(text: string) => string>;
}

export interface LanguageSwitch {
  readonly currentLanguage: ReadonlySignal<InterfaceLanguage>;
  // Increases whenever a dictionary or converter finishes loading, so that shown texts translate again.
  readonly resourceVersion: ReadonlySignal<number>;
  translate(text: string): string;
  // Loads what the language needs, then switches; rejects when that cannot be loaded.
  setLanguage(language: unknown): Promise<void>;
  // Once before the interface is mounted: the stored language, and choices made in other windows.
  // Always settles successfully; a failed load leaves Simplified Chinese.
  initLanguage(): Promise<void>;
}

export function isInterfaceLanguage(value: unknown): value is InterfaceLanguage {
  return value === 'zh-Hans' || value === 'zh-Hant' || value === 'en';
}

export function storedLanguage(): InterfaceLanguage {
  try {
    const value = window.localStorage.getItem(LANGUAGE_KEY);
    return isInterfaceLanguage(value) ? value : 'zh-Hans';
  } catch {
    return 'zh-Hans';
  }
}

function storeLanguage(language: InterfaceLanguage): void {
  try {
    window.localStorage.setItem(LANGUAGE_KEY, language);
  } catch {
    // Without storage the choice lasts for this page only.
  }
}

function markDocument(language: InterfaceLanguage): void {
  document.documentElement.lang = language;
}

export function createLanguageSwitch(resources: LanguageResources): LanguageSwitch {
  const currentLanguage = signal<InterfaceLanguage>('zh-Hans');
  const resourceVersion = signal(0);
  const cache = new Map<string, string>();
  let english: EnglishDictionary | null = null;
  let converter: ((text: string) => string) | null = null;
  let englishLoad: Promise<void> | null = null;
  let converterLoad: Promise<void> | null = null;
  let latestRequest = 0;

  function resourcesChanged(): void {
    cache.clear();
    resourceVersion.value += 1;
  }

  // One load at a time per resource; a failed load is forgotten so that the next attempt tries again.
  function loadEnglish(): Promise<void> {
    englishLoad ??= resources.loadEnglish().then(
      (table) => {
        english = compileEnglish(table);
        resourcesChanged();
      },
      (error: unknown) => {
        englishLoad = null;
        throw error;
      },
    );
    return englishLoad;
  }

  function loadConverter(): Promise<void> {
    converterLoad ??= resources.loadConverter().then(
      (convert) => {
        converter = convert;
        resourcesChanged();
      },
      (error: unknown) => {
        converterLoad = null;
        throw error;
      },
    );
    return converterLoad;
  }

  function loadFor(language: InterfaceLanguage): Promise<void> {
    if (language === 'en') return loadEnglish();
    if (language === 'zh-Hant') return loadConverter();
    return Promise.resolve();
  }

  function translate(text: string): string {
    // Both signals are read on every call, so that each component showing a text follows a switch.
    const language = currentLanguage.value;
    void resourceVersion.value;
    if (typeof text !== 'string' || language === 'zh-Hans' || !HAN.test(text)) return text;
    const key = `${language}:${text}`;
    const cached = cache.get(key);
    if (cached !== undefined) return cached;
    let result: string;
    if (language === 'zh-Hant') {
      if (!converter) return text;
      result = converter(text);
    } else {
      if (!english) return text;
      result = toEnglish(text, english);
    }
    if (cache.size >= CACHE_LIMIT) cache.clear();
    cache.set(key, result);
    return result;
  }

  async function setLanguage(language: unknown): Promise<void> {
    if (!isInterfaceLanguage(language)) return;
    const request = ++latestRequest;
    await loadFor(language);
    // A later choice made while this one was loading wins; this one only leaves its resource loaded.
    if (request !== latestRequest) return;
    currentLanguage.value = language;
    markDocument(language);
    storeLanguage(language);
  }

  async function initLanguage(): Promise<void> {
    const language = storedLanguage();
    markDocument(language);
    window.addEventListener('storage', (event) => {
      if (event.key !== LANGUAGE_KEY) return;
      if (event.storageArea !== null && event.storageArea !== window.localStorage) return;
      const next = isInterfaceLanguage(event.newValue) ? event.newValue : 'zh-Hans';
      setLanguage(next).catch((error: unknown) => {
        console.warn('[language] 语言资源加载失败', error instanceof Error ? error.message : String(error));
      });
    });
    try {
      await setLanguage(language);
    } catch (error) {
      // The interface starts all the same: its texts stay Simplified Chinese until a later switch
      // succeeds, and the document says so too.
      markDocument(currentLanguage.value);
      console.warn('[language] 语言资源加载失败', error instanceof Error ? error.message : String(error));
    }
  }

  return { currentLanguage, resourceVersion, translate, setLanguage, initLanguage };
}
