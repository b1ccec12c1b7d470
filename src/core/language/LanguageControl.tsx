// The language section of the settings: three buttons, the current one pressed and ticked.
import { useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { currentLanguage, setLanguage, translate, type InterfaceLanguage } from './language';
import './languageControl.css';

// Each language is named in its own writing, whatever the interface language: a reader who cannot
// read the current interface still finds their own. So these names never pass through `translate`.
const CHOICES: ReadonlyArray<{ language: InterfaceLanguage; name: string }> = [
  { language: 'zh-Hans', name: '简体中文' },
  { language: 'zh-Hant', name: '繁體中文' },
  { language: 'en', name: 'English' },
];

export function LanguageControl(): JSX.Element {
  const [failed, setFailed] = useState(false);
  const attempt = useRef(0);
  const current = currentLanguage.value;

  async function choose(language: InterfaceLanguage): Promise<void> {
    const mine = ++attempt.current;
    setFailed(false);
    try {
      await setLanguage(language);
    } catch {
      // Only the latest attempt speaks: an older one that failed was overtaken anyway.
      if (mine === attempt.current) setFailed(true);
    }
  }

  return (
    <section class="language-control">
      <h3>{translate('语言')}</h3>
      <p class="language-control-note">{translate('更改界面语言，历史解盘、新闻和个人内容保留原文')}</p>
      <div class="language-control-choices" role="group" aria-label={translate('界面语言')}>
        {CHOICES.map(({ language, name }) => {
          const pressed = language === current;
          return (
            <button
              key={language}
              type="button"
              lang={language}
              aria-pressed={pressed}
              onClick={() => void choose(language)}
            >
              {pressed && (
                <span class="language-control-tick" aria-hidden="true">
                  ✓
                </span>
              )}
              {name}
            </button>
          );
        })}
      </div>
      {failed && (
        <p class="language-control-error" role="alert">
          {translate('语言资源加载失败，请重试')}
        </p>
      )}
    </section>
  );
}
