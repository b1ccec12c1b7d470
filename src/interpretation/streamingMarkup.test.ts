import { describe, expect, it } from 'vitest';
import { closeOpenMarkup } from './streamingMarkup';

describe('closeOpenMarkup', () => {
  it.each([
    ['complete text', '价格在**关键**位置', '价格在**关键**位置'],
    ['open bold', '价格在**关键', '价格在**关键**'],
    ['open emphasis in order', '*一 **二 ~~三', '*一 **二 ~~三~~***'],
    ['the most recent equal delimiter closes', '*甲 *乙* 丙', '*甲 *乙* 丙*'],
    ['a delimiter before a blank opens nothing', '3 * 4 与 a _ b', '3 * 4 与 a _ b'],
    ['underscores inside words', 'snake_case_name', 'snake_case_name'],
    ['underscore emphasis', '_强调', '_强调_'],
    ['a half-typed bold end is cut', '价格在**关键*', '价格在**关键**'],
    ['a lone star at the end without open bold stays', '价格 *', '价格 *'],
    ['an open code span', '运行 `npm **i', '运行 `npm **i`'],
    ['delimiters before a code span close after it', '**看 `代码', '**看 `代码`**'],
    ['a closed code span hides its stars', '`a**b` 与 **c', '`a**b` 与 **c**'],
    ['double backtick spans', '``a ` b', '``a ` b``'],
    ['escaped delimiters', '\\*\\*不是粗体', '\\*\\*不是粗体'],
    ['an unfinished link becomes its text', '见[文档](htt', '见文档'],
    ['an unfinished empty address', '见[文档](', '见文档'],
    ['an unfinished link with bold around it', '**见[文档](https://exa', '**见文档**'],
    ['a finished link stays', '见[文档](https://example.com)', '见[文档](https://example.com)'],
    ['an unfinished link inside a code span stays', '`见[文档](htt', '`见[文档](htt`'],
    ['an open fence is left alone', '```js\nconst a = "**";\n', '```js\nconst a = "**";\n'],
    ['a closed fence', '```\n**不是\n```\n**是', '```\n**不是\n```\n**是**'],
    ['a fence opened empties open emphasis', '**甲\n~~~\n乙', '**甲\n~~~\n乙'],
    ['a shorter fence does not close', '````\n```\n**', '````\n```\n**'],
    ['a fence with an info string does not close', '```\n```js\n**', '```\n```js\n**'],
    ['a different mark does not close', '~~~\n```\n**', '~~~\n```\n**'],
    ['a fence indented by up to three blanks', '   ```\n**', '   ```\n**'],
  ])('%s', (_name, text, closed) => {
    expect(closeOpenMarkup(text)).toBe(closed);
  });
});
