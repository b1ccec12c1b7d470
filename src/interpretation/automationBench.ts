// Under WebDriver automation only: the report renderer's benchmark, run in the page against marked and
// DOMPurify alone (the same builds the renderer uses, with their defaults) on the same texts.
import DOMPurify from 'dompurify';
import { Marked } from 'marked';
import { renderReport, renderServiceHtml } from './reportRender';
import type { TermsContext } from './reportTerms';

export interface RenderTimes {
  // Milliseconds per run, in run order.
  ours: number[];
  bare: number[];
}

const bareMarkdown = new Marked({ gfm: true, breaks: true, async: false });

function bare(text: string): DocumentFragment | null {
  return DOMPurify.sanitize(bareMarkdown.parse(text, { async: false }), { RETURN_DOM_FRAGMENT: true });
}

function timed(work: () => void): number {
  const start = performance.now();
  work();
  return performance.now() - start;
}

// Renderings are remembered by text, so every run gets a text of its own (the same for both sides).
const textOfRun = (text: string, run: number) => `${text}\n\nrun ${run}`;

// `runs` renderings of the whole report through renderReport and through marked + DOMPurify, taking
// turns at going first.
export function benchReportRender(text: string, context: TermsContext, runs: number): RenderTimes {
  const times: RenderTimes = { ours: [], bare: [] };
  for (let run = 0; run < runs; run += 1) {
    const source = textOfRun(text, run);
    const ours = () => times.ours.push(timed(() => renderReport(source, context)));
    const theirs = () => times.bare.push(timed(() => bare(source)));
    if (run % 2 === 0) {
      ours();
      theirs();
    } else {
      theirs();
      ours();
    }
  }
  return times;
}

// `runs` streams of the report grown in `steps` prefixes: each run's time is the whole stream's, every
// prefix through the streaming path, against marked + DOMPurify on the same prefixes.
export function benchReportStreaming(
  text: string,
  context: TermsContext,
  steps: number,
  runs: number,
): RenderTimes {
  const times: RenderTimes = { ours: [], bare: [] };
  for (let run = 0; run < runs; run += 1) {
    const source = textOfRun(text, run);
    const prefixes = Array.from({ length: steps }, (_, step) =>
      source.slice(0, Math.ceil((source.length * (step + 1)) / steps)),
    );
    const ours = () =>
      times.ours.push(
        timed(() => prefixes.forEach((prefix) => renderServiceHtml(prefix, context, true, true))),
      );
    const theirs = () => times.bare.push(timed(() => prefixes.forEach((prefix) => bare(prefix))));
    if (run % 2 === 0) {
      ours();
      theirs();
    } else {
      theirs();
      ours();
    }
  }
  return times;
}
