// Finds the Chinese interface texts in the sources: string literals, templates (substitutions read
// as "1") and JSX texts, leaving out diagnostics, property names and the exempt texts below.
import ts from 'typescript';
import { HAN } from './englishRules';

// Every source module of the interface as text, keyed "src/…"; tests and test helpers left out.
const sources: Record<string, string> = Object.fromEntries(
  Object.entries(
    import.meta.glob<string>(
      ['/src/**/*.{ts,tsx}', '!/src/**/*.test.{ts,tsx}', '!/src/**/*.testutil.ts', '!/src/**/*.d.ts'],
      {
        query: '?raw',
        import: 'default',
        eager: true,
      },
    ),
  ).map(([path, code]) => [path.slice(1), code]),
);

// Literals that are not interface texts. Keep each entry narrow and say why.
const EXEMPT_FILES: Record<string, string> = {
  // Rewrites wording inside service answers: its literals are service texts, not ours.
  'src/core/api/normaliseServiceText.ts': 'service text normalisation',
  // Rewrite the service's report vocabulary and sections; the report text stays in its language.
  'src/interpretation/reportTerms.ts': 'report vocabulary of the service',
  'src/interpretation/reportDigest.ts': 'report sections of the service',
  'src/interpretation/reportDisclaimer.ts': 'report sections of the service',
  // The copied plan document is written in the report's language, like the report it quotes.
  'src/interpretation/fullPlanText.ts': 'copied plan document',
  // Words looked for in news titles and summaries; matched, never shown.
  'src/news/kit/eventTerms.ts': 'terms matched in service news',
  // The dictionary itself.
  'src/core/language/interfaceEnglish.ts': 'dictionary',
};
const EXEMPT_TEXTS: ReadonlyArray<{ file: string; text: string; why: string }> = [
  {
    file: 'src/core/session/RegisterForm.tsx',
    text: '验证码错误或已过期',
    why: 'the service message compared against, replaced by our own text before display',
  },
  {
    file: 'src/core/language/LanguageControl.tsx',
    text: '简体中文',
    why: 'language name, shown in its own writing',
  },
  {
    file: 'src/core/language/LanguageControl.tsx',
    text: '繁體中文',
    why: 'language name, shown in its own writing',
  },
  {
    file: 'src/interpretation/PlanCard.tsx',
    text: '1确认',
    why: 'a timeframe label with its role; each label has its row (english/plans.ts)',
  },
  {
    file: 'src/interpretation/PlanCard.tsx',
    text: '1背景',
    why: 'a timeframe label with its role; each label has its row (english/plans.ts)',
  },
];

// Diagnostics follow the "[area] text" convention and go to the console, not to the user.
const DIAGNOSTIC = /^\[[A-Za-z][\w-]*\]/;

export interface Found {
  place: string;
  text: string;
}

function isConsoleCall(node: ts.Node): boolean {
  for (let at: ts.Node | undefined = node.parent; at; at = at.parent) {
    if (ts.isCallExpression(at)) {
      const callee = at.expression;
      if (ts.isPropertyAccessExpression(callee) && callee.expression.getText() === 'console') return true;
    }
    if (ts.isBlock(at) || ts.isSourceFile(at)) return false;
  }
  return false;
}

// A template's substitutions become "1": what matters is that the text around them reads in English.
function templateText(node: ts.TemplateExpression): string {
  return node.head.text + node.templateSpans.map((span) => `1${span.literal.text}`).join('');
}

export function chineseLiterals(file: string, code: string): Found[] {
  const source = ts.createSourceFile(file, code, ts.ScriptTarget.Latest, true, ts.ScriptKind.TSX);
  const found: Found[] = [];
  const add = (node: ts.Node, text: string) => {
    if (!HAN.test(text) || DIAGNOSTIC.test(text) || isConsoleCall(node)) return;
    const line = source.getLineAndCharacterOfPosition(node.getStart()).line + 1;
    found.push({ place: `${file}:${line}`, text });
  };
  const visit = (node: ts.Node): void => {
    if (ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) return;
    if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) {
      const parent = node.parent;
      const isPropertyName =
        (ts.isPropertyAssignment(parent) || ts.isPropertySignature(parent)) && parent.name === node;
      if (!isPropertyName) add(node, node.text);
    } else if (ts.isTemplateExpression(node)) {
      add(node, templateText(node));
    } else if (ts.isJsxText(node)) {
      add(node, node.text.trim());
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

// Every Chinese interface text of the sources with its place, exempt ones left out.
export function interfaceTexts(): Found[] {
  const texts: Found[] = [];
  for (const [file, code] of Object.entries(sources)) {
    // The dictionary's own rows are not interface texts of a screen.
    if (file in EXEMPT_FILES || file.startsWith('src/core/language/english/')) continue;
    for (const found of chineseLiterals(file, code)) {
      if (!EXEMPT_TEXTS.some((exempt) => exempt.file === file && exempt.text === found.text))
        texts.push(found);
    }
  }
  return texts;
}
