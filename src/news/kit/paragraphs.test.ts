import { describe, expect, it } from 'vitest';
import { splitParagraphs, splitSentences } from './paragraphs';

// A sentence of exactly `length` characters ending in "。".
const sentence = (mark: string, length = 50) => mark.repeat(length - 1) + '。';
const lengths = (paragraphs: string[]) => paragraphs.map((paragraph) => Array.from(paragraph).length);

describe('splitParagraphs', () => {
  const tenSentences = Array.from({ length: 10 }, (_, i) => sentence('甲乙丙丁戊己庚辛壬癸'[i] ?? '字')).join(
    '',
  );

  it.each([
    ['the platform segmenter', undefined],
    ['no segmenter', null],
  ])('groups ten 50-character sentences as 200/200/100 with %s', (_name, segmenter) => {
    const paragraphs =
      segmenter === null ? splitParagraphs(tenSentences, null) : splitParagraphs(tenSentences);
    expect(lengths(paragraphs)).toEqual([200, 200, 100]);
    expect(paragraphs.join('')).toBe(tenSentences);
  });

  it.each([
    ['blank lines', '第一段。\n\n第二段。\n\n\n第三段。', ['第一段。', '第二段。', '第三段。']],
    ['CRLF blank lines', '第一段。\r\n\r\n第二段。', ['第一段。', '第二段。']],
    ['a blank line holding spaces', '第一段。\n  \n第二段。', ['第一段。', '第二段。']],
    ['one line break is not a paragraph', '第一行。\n第二行。', ['第一行。\n第二行。']],
    ['empty', '  \n ', []],
  ])('splits at %s', (_name, text, expected) => expect(splitParagraphs(text, null)).toEqual(expected));

  it('keeps closing quotes with their sentence', () => {
    expect(splitSentences('他说：“已经修复。”随后离开！真的吗？')).toEqual([
      '他说：“已经修复。”',
      '随后离开！',
      '真的吗？',
    ]);
    expect(splitSentences('没有句号的尾巴')).toEqual(['没有句号的尾巴']);
  });

  it('does not break a short text', () => {
    expect(
      splitParagraphs(sentence('甲', 100) + sentence('乙', 100) + sentence('丙', 30), null),
    ).toHaveLength(2);
  });
});
