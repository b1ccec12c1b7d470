// The performance chart's colours, read from the page's style variables (aliases of the theme's),
// with fixed defaults where a variable is missing.
export interface PerformanceColours {
  panel: string;
  dim: string;
  line: string;
  gold: string;
  up: string;
  down: string;
}

const VARIABLES: Record<keyof PerformanceColours, [string, string]> = {
  panel: ['--panel', '#fff'],
  dim: ['--dim', '#7d887c'],
  line: ['--line', '#e3e8de'],
  gold: ['--gold-deep', '#a38a44'],
  up: ['--up', '#318a70'],
  down: ['--down', '#ba7888'],
};

export function readPerformanceColours(root: Element = document.documentElement): PerformanceColours {
  const style = getComputedStyle(root);
  const read = ([name, fallback]: [string, string]) => style.getPropertyValue(name).trim() || fallback;
  return {
    panel: read(VARIABLES.panel),
    dim: read(VARIABLES.dim),
    line: read(VARIABLES.line),
    gold: read(VARIABLES.gold),
    up: read(VARIABLES.up),
    down: read(VARIABLES.down),
  };
}

// Calls back whenever the document's theme attribute or class changes.
export function watchTheme(onChange: () => void, root: Element = document.documentElement): () => void {
  const observer = new MutationObserver(onChange);
  observer.observe(root, { attributes: true, attributeFilter: ['data-theme', 'class'] });
  return () => observer.disconnect();
}
