// A report read back from this machine's store, prepared for reading. It is shown as it was kept:
// no service wording pass and no joint-school digest, so a stored report reads in full. Its Markdown
// still passes the school's terms and the sanitiser, like every text that came from the service.
import { asRecord, type Loose } from '../planRules';
import { applyDisclaimer } from '../reportDisclaimer';
import { reportTextOf } from '../reportDigest';
import { renderMarkdown } from '../reportRender';
import { sanitiseHtml, type SanitisedHtml } from '../reportSanitiser';
import {
  softenIctWording,
  termsContextOf,
  translateFields,
  translateTerms,
  type TermsContext,
} from '../reportTerms';

export interface StoredMessage {
  role: 'user' | 'ai';
  text: string;
}

export interface StoredReport {
  context: TermsContext;
  // The analysis after the school's terms, as the cards read it.
  shown: Loose;
  packet: Loose;
  referencePrice: number | null;
  reportText: string;
  messages: StoredMessage[];
}

const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');
const positive = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : null;

// The price the report was written against: the packet's execution price, else its reference
// price, else the preview's proposal price, else the preview's reference price.
export function storedReferencePrice(packet: Loose, preview: Loose): number | null {
  return (
    positive(packet.execution_price) ??
    positive(packet.reference_price) ??
    positive(preview.proposal_reference_price) ??
    positive(preview.reference_price)
  );
}

function messagesOf(value: unknown): StoredMessage[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry): StoredMessage[] => {
    const message = asRecord(entry);
    const text = textOf(message?.content) || textOf(message?.text);
    if (!message || text === '') return [];
    return [{ role: message.role === 'user' ? 'user' : 'ai', text }];
  });
}

// The stored detail (`snapshot` with `analysis` and `packet`, `messages`) read for its preview; null
// when it holds no analysis.
export function readStoredReport(data: unknown, preview: Loose): StoredReport | null {
  const snapshot = asRecord(asRecord(data)?.snapshot);
  const analysis = asRecord(snapshot?.analysis);
  if (!analysis) return null;
  const packet = asRecord(snapshot?.packet) ?? {};
  const base = termsContextOf(packet);
  const context: TermsContext = { ...base, school: textOf(preview.school) || base.school };
  const shown = softenIctWording(translateFields(analysis, context), context.school) as Loose;
  const report = reportTextOf(analysis);
  return {
    context,
    shown,
    packet,
    referencePrice: storedReferencePrice(packet, preview),
    reportText: report === '' ? '' : applyDisclaimer(report),
    messages: messagesOf(asRecord(data)?.messages),
  };
}

// Stored Markdown (a report or an AI answer) as sanitised HTML.
export function renderStoredHtml(text: string, context: TermsContext): SanitisedHtml {
  const source = translateTerms(softenIctWording(text, context.school), context, false);
  return sanitiseHtml(renderMarkdown(source, false), 'stored');
}
