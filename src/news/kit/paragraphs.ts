// Splits an article's text into paragraphs: at blank lines when the text has them, else into
// sentences grouped into paragraphs of readable length.
const MIN_LENGTH = 110;
const MAX_LENGTH = 220;
// A sentence ends at 。！？ together with any closing quotes or brackets that follow.
const SENTENCE = /[^。！？]*(?:[。！？]+[”’」』）)"']*|$)/g;

type Segmenter = (text: string) => string[];

function platformSegmenter(): Segmenter | null {
  const Native = (Intl as { Segmenter?: typeof Intl.Segmenter }).Segmenter;
  if (typeof Native !== 'function') return null;
  const segmenter = new Native('zh', { granularity: 'sentence' });
  return (text) => Array.from(segmenter.segment(text), (part) => part.segment);
}

export function splitSentences(text: string): string[] {
  return (text.match(SENTENCE) ?? []).filter((sentence) => sentence !== '');
}

// `segment` replaces the platform's sentence segmenter (tests pass null to use the fallback).
export function splitParagraphs(text: string, segment: Segmenter | null = platformSegmenter()): string[] {
  const normalised = text.replace(/\r\n?/g, '\n').trim();
  if (normalised === '') return [];
  const blocks = normalised
    .split(/\n[ \t\u3000]*\n+/)
    .map((block) => block.trim())
    .filter((block) => block !== '');
  if (blocks.length > 1) return blocks;
  const sentences = (segment ? segment(normalised) : splitSentences(normalised)).filter(
    (sentence) => sentence.trim() !== '',
  );
  const paragraphs: string[] = [];
  let current = '';
  for (const sentence of sentences) {
    const length = Array.from(current).length;
    if (length >= MIN_LENGTH && length + Array.from(sentence).length > MAX_LENGTH) {
      paragraphs.push(current.trim());
      current = '';
    }
    current += sentence;
  }
  if (current.trim() !== '') paragraphs.push(current.trim());
  return paragraphs;
}
