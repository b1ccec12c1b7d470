import js from '@eslint/js';
import tseslint from 'typescript-eslint';

const screens = ['market', 'interpretation', 'smart-money', 'news', 'account', 'admin'];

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
    // Layers: shared components and the core know nothing of the screens.
    files: ['src/ui/**/*.{ts,tsx}', 'src/core/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: screens.map((screen) => ({
            group: [`**/${screen}/**`, `**/${screen}`],
            message: 'Bad layering: src/ui and src/core must not import a screen.',
          })),
        },
      ],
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
