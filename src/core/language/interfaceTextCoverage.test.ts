// @vitest-environment node
// Every Chinese interface text in the sources must read in English: either a dictionary row or the
// pattern rules cover it. A screen that adds texts without their rows turns this test red, and the
// failure lists each uncovered text with its place.
import { describe, expect, it } from 'vitest';
import { HAN, compileEnglish, toEnglish } from './englishRules';
import { english } from './interfaceEnglish';
import { chineseLiterals, interfaceTexts } from './interfaceTexts.testutil';

describe('English coverage of interface texts', () => {
  const dictionary = compileEnglish(english);

  it('finds literals, templates and JSX texts, and leaves diagnostics and property names alone', () => {
    const code = [
      "const a = '加载中…';",
      'const b = `验证码剩余 ${m}:${s}`;',
      "console.warn('[api] 请求失败', '细节');",
      "const table = { '亿': 1e8 };",
      'const view = <p title="图形验证码">邮箱验证 </p>;',
      "const c = 'Latin only';",
    ].join('\n');
    expect(chineseLiterals('x.tsx', code).map((found) => found.text)).toEqual([
      '加载中…',
      '验证码剩余 1:1',
      '图形验证码',
      '邮箱验证',
    ]);
  });

  it('gives each text one English reading across the area tables', () => {
    const tables = import.meta.glob<Record<string, string>>('./english/*.ts', {
      eager: true,
      import: 'default',
    });
    const seen = new Map<string, { area: string; value: string }>();
    const conflicts: string[] = [];
    for (const [area, table] of Object.entries(tables)) {
      if (area.endsWith('/supplement.ts')) continue;
      for (const [key, value] of Object.entries(table)) {
        const first = seen.get(key);
        if (first && first.value !== value) conflicts.push(`${key}: ${first.area} vs ${area}`);
        else seen.set(key, { area, value });
      }
    }
    expect(conflicts).toEqual([]);
  });

  it('has an English row or rule for every Chinese interface text in src', () => {
    const missing = interfaceTexts()
      .filter(({ text }) => HAN.test(toEnglish(text, dictionary)))
      .map(({ place, text }) => `${place}  ${JSON.stringify(text)}`);
    expect(missing).toEqual([]);
  }, 60_000); // parses every source module
});
