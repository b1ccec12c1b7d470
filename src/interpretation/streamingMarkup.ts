// A streamed answer is rendered many times while it grows; between two records the text may stop in
// the middle of a bold run, a code span or a link. Closing what is open keeps each intermediate
// rendering stable (bold stays bold instead of flashing "**" and turning bold later).

const FENCE_AT = /( {0,3})(`{3,}|~{3,})([^\n]*)/y;
const DELIMITERS = ['**', '__', '~~', '*', '_'] as const;
const BLANK = /\s/;
const WORD_CHARACTER = /[\p{L}\p{N}]/u;
const UNFINISHED_LINK = /\[([^\]\n]*)\]\([^)\s]*$/;

interface Fence {
  mark: string;
  length: number;
}

interface Walk {
  fence: Fence | null;
  codeSpan: number;
  open: string[];
  cutAt: number | null;
}

function isBlankAt(text: string, index: number): boolean {
  const character = text[index];
  return character === undefined || BLANK.test(character);
}

// At a line start: a fence line opens a block, or closes the open one (same mark, at least as long,
// no info string). Returns where the walk continues, or null when the line is no fence.
function fenceLine(text: string, at: number, walk: Walk): number | null {
  FENCE_AT.lastIndex = at;
  const fence = FENCE_AT.exec(text);
  const run = fence?.[2];
  if (!fence || run === undefined) return null;
  const info = (fence[3] ?? '').trim();
  if (walk.fence === null) {
    walk.fence = { mark: run[0] ?? '', length: run.length };
    walk.open = [];
    walk.codeSpan = 0;
  } else if (run[0] === walk.fence.mark && run.length >= walk.fence.length && info === '') {
    walk.fence = null;
  } else {
    return null;
  }
  return at + fence[0].length;
}

function backtickRun(text: string, at: number): number {
  let end = at;
  while (text[end] === '`') end += 1;
  return end - at;
}

// One emphasis delimiter at `at`; returns its length, or 0 when none starts there.
function delimiter(text: string, at: number, walk: Walk): number {
  const found = DELIMITERS.find((candidate) => text.startsWith(candidate, at));
  if (found === undefined) return 0;
  const before = text[at - 1];
  const after = text[at + found.length];
  if (found === '_' && before !== undefined && after !== undefined) {
    if (WORD_CHARACTER.test(before) && WORD_CHARACTER.test(after)) return found.length;
  }
  const openAt = walk.open.lastIndexOf(found);
  if (openAt >= 0 && !isBlankAt(text, at - 1)) {
    walk.open.splice(openAt, 1);
  } else if (!isBlankAt(text, at + found.length)) {
    walk.open.push(found);
  } else if (
    at + found.length === text.length &&
    walk.open.some((open) => open.length > found.length && open.startsWith(found))
  ) {
    // A half-typed "**": the rest of it has not arrived yet.
    walk.cutAt = at;
  }
  return found.length;
}

// The text with every open code span and emphasis closed, a half-typed delimiter at the end cut and
// an unfinished link at the end reduced to its text. Inside an open fenced block nothing changes:
// the block renders as code to the end anyway.
export function closeOpenMarkup(text: string): string {
  const walk: Walk = { fence: null, codeSpan: 0, open: [], cutAt: null };
  let lineStart = true;
  let at = 0;
  while (at < text.length && walk.cutAt === null) {
    if (lineStart) {
      lineStart = false;
      const next = fenceLine(text, at, walk);
      if (next !== null) {
        at = next;
        continue;
      }
    }
    const character = text[at];
    if (character === '\n') {
      lineStart = true;
      at += 1;
    } else if (walk.fence !== null) {
      at += 1;
    } else if (character === '`') {
      const run = backtickRun(text, at);
      if (walk.codeSpan === 0) walk.codeSpan = run;
      else if (walk.codeSpan === run) walk.codeSpan = 0;
      at += run;
    } else if (walk.codeSpan !== 0) {
      at += 1;
    } else if (character === '\\') {
      // An escaped line feed still starts a line.
      at += text[at + 1] === '\n' ? 1 : 2;
    } else {
      at += delimiter(text, at, walk) || 1;
    }
  }
  if (walk.fence !== null) return text;
  let closed = walk.cutAt === null ? text : text.slice(0, walk.cutAt);
  if (walk.codeSpan === 0) closed = closed.replace(UNFINISHED_LINK, '$1');
  return closed + '`'.repeat(walk.codeSpan) + [...walk.open].reverse().join('');
}
