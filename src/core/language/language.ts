// Interface language. Every text a screen shows passes through `translate`; reading the language and
// the resource version inside it makes each rendering component follow a language switch.
import { createLanguageSwitch } from './languageSwitch';

export type { InterfaceLanguage } from './languageSwitch';
export { LANGUAGE_KEY } from './languageSwitch';

const languageSwitch = createLanguageSwitch({
  // Each resource is its own chunk, fetched only when its language is chosen.
  loadEnglish: () => import('./interfaceEnglish').then((module) => module.english),
  loadConverter: () => import('opencc-js/cn2t').then((opencc) => opencc.Converter({ from: 'cn', to: 't' })),
});

export const { currentLanguage, resourceVersion, translate, setLanguage, initLanguage } = languageSwitch;
