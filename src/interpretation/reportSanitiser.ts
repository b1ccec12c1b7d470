// Everything the service writes is untrusted. Its Markdown, rendered to HTML, passes one allow-list
// before it reaches the page: text formatting, lists, tables, code and links, nothing else. Nothing
// that runs, loads, styles, submits or names itself survives: no script, style, img, iframe, svg,
// math, form, control, base, meta, link, object or embed element, no event handler, style, id, name,
// class, role or aria attribute (ids, names, classes and roles would let a report clobber globals or
// pose as one of the page's own dialogs). A link keeps its address only when it is an https URL
// without credentials; while an answer is still streaming in, links keep no address at all. Reports
// read back from this machine's store get a profile of their own: stored text is as untrusted as a
// fresh answer, and keeping its rendering apart lets the two allow-lists change independently.
//
// The sanitiser's own DOM result is what gets inserted: serialising it and parsing it again would
// give mutation tricks a second chance.
import DOMPurify, {
  type Config,
  type DOMPurify as Purifier,
  type UponSanitizeAttributeHookEvent,
} from 'dompurify';

export type SanitiserProfile = 'report' | 'streaming' | 'stored';

const ALLOWED_TAGS = [
  'a',
  'abbr',
  'b',
  'blockquote',
  'br',
  'caption',
  'code',
  'dd',
  'del',
  'div',
  'dl',
  'dt',
  'em',
  'h1',
  'h2',
  'h3',
  'h4',
  'h5',
  'h6',
  'hr',
  'i',
  'ins',
  'kbd',
  'li',
  'mark',
  'ol',
  'p',
  'pre',
  's',
  'small',
  'span',
  'strong',
  'sub',
  'sup',
  'table',
  'tbody',
  'td',
  'tfoot',
  'th',
  'thead',
  'tr',
  'u',
  'ul',
];

// Table alignment and spans from Markdown tables, list numbering, and a title to hover.
const TEXT_ATTRIBUTES = ['align', 'colspan', 'rowspan', 'start', 'title'];

function profileConfig(profile: SanitiserProfile): Config & { RETURN_DOM_FRAGMENT: true } {
  return {
    ALLOWED_TAGS,
    ALLOWED_ATTR: profile === 'streaming' ? TEXT_ATTRIBUTES : [...TEXT_ATTRIBUTES, 'href'],
    FORBID_TAGS: ['img', 'iframe', 'style', 'script'],
    FORBID_ATTR: ['style'],
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    ALLOW_UNKNOWN_PROTOCOLS: false,
    ALLOW_SELF_CLOSE_IN_ATTR: false,
    SAFE_FOR_XML: true,
    SANITIZE_DOM: true,
    KEEP_CONTENT: true,
    RETURN_DOM_FRAGMENT: true,
  };
}

// The address a report link may keep: an absolute https URL without user name or password, in its
// parsed form (entities are already decoded and blanks inside the scheme are gone by then). Anything
// else (javascript:, data:, vbscript:, http:, relative) is refused.
export function safeLinkAddress(value: string): string | null {
  let parsed: URL;
  try {
    parsed = new URL(value);
  } catch {
    return null;
  }
  if (parsed.protocol !== 'https:' || parsed.username !== '' || parsed.password !== '') return null;
  return parsed.href;
}

function checkLink(_node: Element, data: UponSanitizeAttributeHookEvent): void {
  if (data.attrName !== 'href') return;
  const address = safeLinkAddress(data.attrValue);
  if (address === null) data.keepAttr = false;
  else data.attrValue = address;
}

const purifiers = new Map<SanitiserProfile, Purifier>();

// One configured sanitiser per profile, set up on first use and kept: the configuration is parsed
// once, not on every rendering.
function purifierFor(profile: SanitiserProfile): Purifier {
  let purifier = purifiers.get(profile);
  if (!purifier) {
    purifier = DOMPurify(window);
    purifier.setConfig(profileConfig(profile));
    purifier.addHook('uponSanitizeAttribute', checkLink);
    purifiers.set(profile, purifier);
  }
  return purifier;
}

// Sanitised HTML ready to be shown. It may be shared by several views (renderings are memoised), so
// it hands out copies of its nodes; copying nodes parses nothing.
export class SanitisedHtml {
  readonly #fragment: DocumentFragment;

  constructor(fragment: DocumentFragment) {
    this.#fragment = fragment;
  }

  get isEmpty(): boolean {
    return (
      (this.#fragment.textContent ?? '').trim() === '' && this.#fragment.querySelector('hr, br') === null
    );
  }

  cloneFragment(): DocumentFragment {
    return this.#fragment.cloneNode(true) as DocumentFragment;
  }
}

export function sanitiseHtml(html: string, profile: SanitiserProfile): SanitisedHtml {
  const purifier = purifierFor(profile);
  if (!purifier.isSupported) throw new Error('HTML sanitiser unavailable');
  return new SanitisedHtml(purifier.sanitize(html) as unknown as DocumentFragment);
}
