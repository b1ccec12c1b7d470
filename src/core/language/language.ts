// Interface language. Every text a screen shows passes through `translate`; reading the language and
// the resource version inside it makes each rendering component follow a language switch.
import { signal } from '@preact/signals';

export type InterfaceLanguage = 'zh-Hans' | 'zh-Hant' | 'en';

export const currentLanguage = signal<InterfaceLanguage>('zh-Hans');
export const resourceVersion = signal(0);

export function translate(text: string): string {
  void currentLanguage.value;
  void resourceVersion.value;
  return text;
}
