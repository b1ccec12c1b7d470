import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../deferred.testutil';
import { CACHE_LIMIT, LANGUAGE_KEY, createLanguageSwitch, type LanguageResources } from './languageSwitch';

const TABLE = { 首页: 'Home', 成交额: 'Turnover' };
const toTraditional = (text: string) => text.replace(/页/g, '頁').replace(/额/g, '額');

function fakeResources(overrides: Partial<LanguageResources> = {}) {
  return {
    loadEnglish: vi.fn(overrides.loadEnglish ?? (() => Promise.resolve(TABLE))),
    loadConverter: vi.fn(overrides.loadConverter ?? (() => Promise.resolve(toTraditional))),
  };
}

// Each switch listens for storage events; remove those listeners so that one test's switch does not
// answer another test's events.
let listeners: Array<[string, EventListenerOrEventListenerObject]> = [];
beforeEach(() => {
  localStorage.clear();
  document.documentElement.lang = '';
  const add = window.addEventListener.bind(window);
  vi.spyOn(window, 'addEventListener').mockImplementation((type, listener, options) => {
    if (listener) listeners.push([type, listener]);
    add(type, listener, options);
  });
});
afterEach(() => {
  for (const [type, listener] of listeners) window.removeEventListener(type, listener);
  listeners = [];
  vi.restoreAllMocks();
});

function otherWindowStores(value: string | null, key: string = LANGUAGE_KEY): void {
  window.dispatchEvent(new StorageEvent('storage', { key, newValue: value, storageArea: localStorage }));
}

describe('translate', () => {
  it('returns texts unchanged in Simplified Chinese, and Latin-only texts in every language', async () => {
    const resources = fakeResources();
    const lang = createLanguageSwitch(resources);
    expect(lang.translate('首页')).toBe('首页');
    for (const language of ['zh-Hant', 'en', 'zh-Hans'] as const) {
      await lang.setLanguage(language);
      expect(lang.translate('BTCUSDT 1h 42.5%')).toBe('BTCUSDT 1h 42.5%');
    }
  });

  it('converts in Traditional Chinese and translates in English once loaded', async () => {
    const lang = createLanguageSwitch(fakeResources());
    await lang.setLanguage('zh-Hant');
    expect(lang.translate('首页')).toBe('首頁');
    await lang.setLanguage('en');
    expect(lang.translate('成交额 2.5亿')).toBe('Turnover 250M');
  });

  it(`keeps at most ${CACHE_LIMIT} translations, emptied when full`, async () => {
    const convert = vi.fn(toTraditional);
    const lang = createLanguageSwitch(fakeResources({ loadConverter: () => Promise.resolve(convert) }));
    await lang.setLanguage('zh-Hant');
    const texts = Array.from({ length: CACHE_LIMIT }, (_, i) => `首页${i}`);
    for (const text of texts) lang.translate(text);
    expect(convert).toHaveBeenCalledTimes(CACHE_LIMIT);

    lang.translate(texts[0] ?? '');
    expect(convert).toHaveBeenCalledTimes(CACHE_LIMIT); // a hit while the cache holds all of them

    lang.translate('首页 one more');
    lang.translate(texts[0] ?? '');
    expect(convert).toHaveBeenCalledTimes(CACHE_LIMIT + 2); // emptied for the extra one
  });
});

describe('setLanguage', () => {
  it('switches, marks the document and stores the choice', async () => {
    const lang = createLanguageSwitch(fakeResources());
    await lang.setLanguage('en');
    expect(lang.currentLanguage.value).toBe('en');
    expect(document.documentElement.lang).toBe('en');
    expect(localStorage.getItem(LANGUAGE_KEY)).toBe('en');
  });

  it('ignores anything but the three languages', async () => {
    const resources = fakeResources();
    const lang = createLanguageSwitch(resources);
    await lang.setLanguage('en');
    for (const value of ['fr', 'zh-CN', '', null, 3]) await lang.setLanguage(value);
    expect(lang.currentLanguage.value).toBe('en');
    expect(localStorage.getItem(LANGUAGE_KEY)).toBe('en');
  });

  it('ends in Simplified Chinese when English is chosen and then Simplified before the dictionary loads', async () => {
    const englishLoad = deferred<Record<string, string>>();
    const lang = createLanguageSwitch(fakeResources({ loadEnglish: () => englishLoad.promise }));
    const toEnglish = lang.setLanguage('en');
    await lang.setLanguage('zh-Hans');
    const versionBefore = lang.resourceVersion.value;
    englishLoad.resolve(TABLE);
    await toEnglish;
    expect(lang.currentLanguage.value).toBe('zh-Hans');
    expect(document.documentElement.lang).toBe('zh-Hans');
    expect(localStorage.getItem(LANGUAGE_KEY)).toBe('zh-Hans');
    expect(lang.resourceVersion.value).toBe(versionBefore + 1); // the dictionary stays loaded
    expect(lang.translate('首页')).toBe('首页');
  });

  it('takes the latest of two loading choices even when the earlier one finishes last', async () => {
    const converterLoad = deferred<(text: string) => string>();
    const englishLoad = deferred<Record<string, string>>();
    const lang = createLanguageSwitch(
      fakeResources({ loadConverter: () => converterLoad.promise, loadEnglish: () => englishLoad.promise }),
    );
    const first = lang.setLanguage('zh-Hant');
    const second = lang.setLanguage('en');
    englishLoad.resolve(TABLE);
    await second;
    converterLoad.resolve(toTraditional);
    await first;
    expect(lang.currentLanguage.value).toBe('en');
    expect(localStorage.getItem(LANGUAGE_KEY)).toBe('en');
  });

  it('loads each resource once, and re-translates shown texts when it arrives', async () => {
    const resources = fakeResources();
    const lang = createLanguageSwitch(resources);
    expect(lang.resourceVersion.value).toBe(0);
    await Promise.all([lang.setLanguage('en'), lang.setLanguage('en')]);
    await lang.setLanguage('zh-Hans');
    await lang.setLanguage('en');
    expect(resources.loadEnglish).toHaveBeenCalledTimes(1);
    expect(lang.resourceVersion.value).toBe(1);
  });

  it('rejects a failed load, keeps the language, and loads again on the next attempt', async () => {
    let fail = true;
    const resources = fakeResources({
      loadEnglish: () => (fail ? Promise.reject(new Error('chunk missing')) : Promise.resolve(TABLE)),
    });
    const lang = createLanguageSwitch(resources);
    await lang.setLanguage('zh-Hant');
    await expect(lang.setLanguage('en')).rejects.toThrow('chunk missing');
    expect(lang.currentLanguage.value).toBe('zh-Hant');
    expect(localStorage.getItem(LANGUAGE_KEY)).toBe('zh-Hant');

    fail = false;
    await lang.setLanguage('en');
    expect(resources.loadEnglish).toHaveBeenCalledTimes(2);
    expect(lang.translate('首页')).toBe('Home');
  });

  it('switches for the page when storage refuses to keep the choice', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const lang = createLanguageSwitch(fakeResources());
    await lang.setLanguage('en');
    expect(lang.currentLanguage.value).toBe('en');
    expect(document.documentElement.lang).toBe('en');
  });
});

describe('initLanguage', () => {
  it.each([
    ['nothing stored', null, 'zh-Hans'],
    ['an unknown language', 'fr', 'zh-Hans'],
    ['Traditional Chinese', 'zh-Hant', 'zh-Hant'],
    ['English', 'en', 'en'],
  ])('starts with %s in %s', async (_case, stored, expected) => {
    if (stored !== null) localStorage.setItem(LANGUAGE_KEY, stored);
    const resources = fakeResources();
    const lang = createLanguageSwitch(resources);
    await lang.initLanguage();
    expect(lang.currentLanguage.value).toBe(expected);
    expect(document.documentElement.lang).toBe(expected);
    expect(resources.loadEnglish).toHaveBeenCalledTimes(expected === 'en' ? 1 : 0);
    expect(resources.loadConverter).toHaveBeenCalledTimes(expected === 'zh-Hant' ? 1 : 0);
  });

  it('marks the document at once, and settles in Simplified Chinese when the load fails', async () => {
    localStorage.setItem(LANGUAGE_KEY, 'en');
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const englishLoad = deferred<Record<string, string>>();
    const lang = createLanguageSwitch(fakeResources({ loadEnglish: () => englishLoad.promise }));
    const started = lang.initLanguage();
    expect(document.documentElement.lang).toBe('en');
    englishLoad.reject(new Error('offline'));
    await expect(started).resolves.toBeUndefined();
    expect(lang.currentLanguage.value).toBe('zh-Hans');
    expect(document.documentElement.lang).toBe('zh-Hans');
  });

  it('starts in Simplified Chinese when storage cannot be read', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    const lang = createLanguageSwitch(fakeResources());
    await lang.initLanguage();
    expect(lang.currentLanguage.value).toBe('zh-Hans');
  });

  it('follows a choice made in another window, validated', async () => {
    const converterLoad = deferred<(text: string) => string>();
    const resources = fakeResources({ loadConverter: () => converterLoad.promise });
    const lang = createLanguageSwitch(resources);
    await lang.initLanguage();

    otherWindowStores('zh-Hant');
    converterLoad.resolve(toTraditional);
    await vi.waitFor(() => expect(lang.currentLanguage.value).toBe('zh-Hant'));

    otherWindowStores('en', 'another-key');
    expect(resources.loadEnglish).not.toHaveBeenCalled();
    otherWindowStores('klingon');
    await vi.waitFor(() => expect(lang.currentLanguage.value).toBe('zh-Hans'));

    otherWindowStores('en');
    await vi.waitFor(() => expect(lang.currentLanguage.value).toBe('en'));
  });
});
