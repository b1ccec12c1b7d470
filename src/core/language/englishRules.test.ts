import { describe, expect, it } from 'vitest';
import { compileEnglish, toEnglish } from './englishRules';
import { english } from './interfaceEnglish';

describe('English with the interface dictionary', () => {
  const dictionary = compileEnglish(english);

  it.each([
    ['a month-day date', '5月3日', 'May 3'],
    ['a date with leading zeros', '12月09日', 'Dec 9'],
    ['a recent window in hours', '近4小时', 'Last 4 h'],
    ['a recent window in days', '近7天', 'Last 7 days'],
    ['a recent window in minutes', '近30分钟', 'Last 30 min'],
    ['a dictionary key before the window rule', '近1小时', 'Last hour'],
    ['a key and a 亿 amount', '成交额 2.5亿', 'Turnover 250M'],
    ['a 万 amount with separators and no space', '成交额1,234.5万', 'Turnover12.35M'],
    ['a whole key keeps its surrounding white space', '  首页 ', '  Home '],
    ['a key whose English starts with a space', '分钟前', ' min ago'],
    ['a language name', '简体中文', '简体中文'],
    [
      'the version notice',
      '有新版本 1.4.12，可前往官网下载；当前任务不会自动中断。',
      'Version 1.4.12 is available from the website. Your work will not be interrupted.',
    ],
    ['fragments around an address', '验证码剩余 4:59', 'Code expires in 4:59'],
  ])('%s: %s → %s', (_case, source, expected) => {
    expect(toEnglish(source, dictionary)).toBe(expected);
  });

  it.each([
    ['a remainder not covered by any key', '成交额 2.5亿 稍后核实'],
    ['a month that does not exist', '13月3日'],
    ['a day that does not exist', '5月32日'],
    ['the version notice with other punctuation', '有新版本 1.4.12, 可前往官网下载；当前任务不会自动中断。'],
    [
      'the version notice followed by more text',
      '有新版本 1.4.12，可前往官网下载；当前任务不会自动中断。谢谢',
    ],
    ['a recent window in an unknown unit', '近3周'],
    ['a recent window inside a sentence', '显示近4小时'],
  ])('%s stays wholly Chinese: %s', (_case, source) => {
    expect(toEnglish(source, dictionary)).toBe(source);
  });
});

describe('English fragments', () => {
  const dictionary = compileEnglish({
    交易: 'Trade',
    交易所: 'Exchange',
    高: 'High',
    低: 'Low',
    '价格：': 'Price: ',
    '(x)': 'literal',
  });

  it.each([
    ['the longer key wins where keys overlap', '交易所交易', 'ExchangeTrade'],
    ['a single character reads only as a whole text', '高', 'High'],
    ['a key with regular-expression characters matches literally', '交易(x)', 'Tradeliteral'],
    ['a key ending in punctuation keeps the spacing of its value', '价格：42', 'Price: 42'],
  ])('%s', (_case, source, expected) => {
    expect(toEnglish(source, dictionary)).toBe(expected);
  });

  it('does not use single characters inside a sentence', () => {
    expect(toEnglish('交易高', dictionary)).toBe('交易高');
  });

  it('leaves every Chinese text as it is with an empty dictionary', () => {
    expect(toEnglish('交易', compileEnglish({}))).toBe('交易');
  });
});
