import path from 'node:path';
import { fileURLToPath } from 'node:url';
import js from '@eslint/js';
import tseslint from 'typescript-eslint';

// The interface's layers, by folder under src/ (the README's layout table says the same). A screen
// may import its own folder, a declared kit, src/core and src/ui; a kit the same but no screen;
// src/core and src/ui neither screens nor kits. src/entry.tsx, the composition root, hands the
// screens to the shell and may import anything. Every folder of src/market that is not a kit is a
// screen of its own (src/market/home is not the market screen).
const SCREENS = ['market', 'interpretation', 'smart-money', 'news', 'account', 'admin'];
const KITS = [
  'market/symbols',
  'market/candles',
  'market/indicators',
  'market/chart',
  'market/dashboard',
  'smart-money/kit',
  'news/kit',
];
const SRC = path.join(path.dirname(fileURLToPath(import.meta.url)), 'src');

function layerOf(file) {
  const parts = path.relative(SRC, file).split(path.sep);
  if (parts[0] === '..' || parts.length < 2) return null;
  if (parts[0] === 'core' || parts[0] === 'ui') return { kind: parts[0], name: `src/${parts[0]}` };
  const pair = `${parts[0]}/${parts[1]}`;
  if (KITS.includes(pair)) return { kind: 'kit', name: `src/${pair}` };
  if (!SCREENS.includes(parts[0])) return null;
  const screen = parts[0] === 'market' && parts.length > 2 ? pair : parts[0];
  return { kind: 'screen', name: `src/${screen}` };
}

function mayImport(from, to) {
  if (!from || !to || to.kind === 'core' || to.kind === 'ui') return true;
  if (to.kind === 'kit') return from.kind === 'kit' || from.kind === 'screen';
  return from.kind === 'screen' && from.name === to.name;
}

const layering = {
  meta: {
    type: 'problem',
    messages: {
      bad:
        'Bad layering: {{from}} may not import {{to}}. Screens reach each other through the shell ' +
        '(src/core/shell/shellServices.ts) or a declared kit; src/core and src/ui import no screen.',
    },
    schema: [],
  },
  create(context) {
    const from = layerOf(context.filename);
    const check = (node, specifier) => {
      if (typeof specifier !== 'string' || !specifier.startsWith('.')) return;
      const to = layerOf(path.resolve(path.dirname(context.filename), specifier));
      if (!mayImport(from, to))
        context.report({ node, messageId: 'bad', data: { from: from.name, to: to.name } });
    };
    const fromSource = (node) => node.source && check(node.source, node.source.value);
    return {
      ImportDeclaration: fromSource,
      ExportAllDeclaration: fromSource,
      ExportNamedDeclaration: fromSource,
      ImportExpression: fromSource,
      TSImportType: (node) => check(node, node.argument?.literal?.value),
    };
  },
};

const browserGlobals = Object.fromEntries(
  [
    'window',
    'document',
    'performance',
    'requestAnimationFrame',
    'setTimeout',
    'clearTimeout',
    'localStorage',
    'getComputedStyle',
    'console',
    'URL',
    'fetch',
    'CustomEvent',
    'Event',
    'navigator',
    'DOMParser',
  ].map((name) => [name, 'readonly']),
);
const nodeGlobals = Object.fromEntries(
  ['process', 'Buffer', 'setInterval', 'clearInterval'].map((name) => [name, 'readonly']),
);

export default tseslint.config(
  { ignores: ['dist/**', 'build/**', 'build-*/**', 'node_modules/**', 'service/**'] },
  js.configs.recommended,
  ...tseslint.configs.strict,
  {
    files: ['src/**/*.{ts,tsx}'],
    rules: {
      '@typescript-eslint/no-explicit-any': 'error',
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { local: { rules: { layering } } },
    rules: { 'local/layering': 'error' },
  },
  {
    // A source file past these limits is split by concern; tests are tables and may run longer.
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/**/*.test.*', 'src/**/*.testutil.*'],
    rules: {
      'max-lines': ['error', { max: 600, skipBlankLines: true, skipComments: true }],
      complexity: ['error', 25],
    },
  },
  {
    files: ['public/**/*.js'],
    languageOptions: { sourceType: 'script', globals: browserGlobals },
    rules: { '@typescript-eslint/no-unused-vars': ['error', { caughtErrors: 'none' }] },
  },
  {
    // Node scripts; end-to-end tests also hold functions that run in the page.
    files: ['tools/**/*.mjs', 'tests/**/*.mjs', 'bench/**/*.mjs', '*.js'],
    languageOptions: { globals: { ...browserGlobals, ...nodeGlobals } },
  },
);
