// Service text to sanitised HTML: wording, terms, Markdown, then the sanitiser, always in this order.
// Raw HTML in the text is never let around the sanitiser: Markdown passes it through and the
// sanitiser decides. The panel re-renders often and a streamed answer re-renders on every record,
// so each rendering is remembered by (text, context, mode).
import { Marked, type Tokens, type TokenizerAndRendererExtension } from 'marked';
import { normaliseServiceText } from '../core/api/normaliseServiceText';
import { applyDisclaimer } from './reportDisclaimer';
import { reportDigest } from './reportDigest';
import { sanitiseHtml, type SanitisedHtml } from './reportSanitiser';
import { isJointSchool } from './board';
import { softenIctWording, translateTerms, type TermsContext } from './reportTerms';
import { closeOpenMarkup } from './streamingMarkup';

const HAN = /\p{Script=Han}/u;
const HAN_BOLD = /^\*\*([^*\n]+)\*\*(?=[\p{L}\p{N}])/u;

// "**重点：**后面": Markdown does not close bold before a letter when the bold text ends in
// punctuation, which Chinese prose does all the time. A Han bold run directly followed by a letter
// or digit is bold all the same.
const hanBold: TokenizerAndRendererExtension = {
  name: 'hanBold',
  level: 'inline',
  start: (source) => {
    const at = source.indexOf('**');
    return at < 0 ? undefined : at;
  },
  tokenizer(source) {
    const match = HAN_BOLD.exec(source);
    const inner = match?.[1];
    if (!match || inner === undefined || !HAN.test(inner)) return undefined;
    return { type: 'hanBold', raw: match[0], tokens: this.lexer.inlineTokens(inner) };
  },
  renderer(token) {
    return `<strong>${this.parser.parseInline((token as Tokens.Generic).tokens ?? [])}</strong>`;
  },
};

const markdown = new Marked({ gfm: true, breaks: true, async: false });
markdown.use({ extensions: [hanBold] });

// GitHub-flavoured Markdown with hard line breaks. While streaming, open markup is closed first.
export function renderMarkdown(text: string, streaming: boolean): string {
  const source = streaming ? closeOpenMarkup(text) : text;
  return markdown.parse(source, { async: false });
}

// ---- memo ----

const MEMO_LIMIT = 64;
const memo = new Map<string, SanitisedHtml>();

function remembered(key: string, render: () => SanitisedHtml): SanitisedHtml {
  const found = memo.get(key);
  if (found) {
    // Most recently used last, so the oldest entry is the first to go.
    memo.delete(key);
    memo.set(key, found);
    return found;
  }
  const rendered = render();
  if (memo.size >= MEMO_LIMIT) {
    const oldest = memo.keys().next();
    if (!oldest.done) memo.delete(oldest.value);
  }
  memo.set(key, rendered);
  return rendered;
}

const memoKey = (mode: string, text: string, context: TermsContext) =>
  `${mode}\u0000${context.school}\u0000${context.pattern ?? ''}\u0000${text}`;

function serviceHtml(
  text: string,
  context: TermsContext,
  translate: boolean,
  streaming: boolean,
): SanitisedHtml {
  let source = normaliseServiceText(text);
  if (translate) source = translateTerms(softenIctWording(source, context.school), context, false);
  return sanitiseHtml(renderMarkdown(source, streaming), streaming ? 'streaming' : 'report');
}

// A service text (answer, plan text, streamed answer) as sanitised HTML. `translate` rewrites the
// school's vocabulary; `streaming` closes open markup and keeps no link addresses.
export function renderServiceHtml(
  text: string | null | undefined,
  context: TermsContext,
  translate: boolean,
  streaming: boolean,
): SanitisedHtml {
  const source = typeof text === 'string' ? text : '';
  const mode = `service:${translate ? 't' : '-'}${streaming ? 's' : '-'}`;
  return remembered(memoKey(mode, source, context), () => serviceHtml(source, context, translate, streaming));
}

// A report: the digest for a joint school, the fixed disclaimer instead of its risk sections.
export function renderReport(text: string | null | undefined, context: TermsContext): SanitisedHtml {
  const source = typeof text === 'string' ? text : '';
  return remembered(memoKey('report', source, context), () => {
    const body = isJointSchool(context.school)
      ? reportDigest(softenIctWording(normaliseServiceText(source), context.school), context.school)
      : source;
    return serviceHtml(applyDisclaimer(body), context, true, false);
  });
}
