import js from '@eslint/js';
import tseslint from 'typescript-eslint';

const screens = ['market', 'interpretation', 'smart-money', 'news', 'account', 'admin'];

export default tseslint.config(
  { ignores: ['dist/**', 'build/**', 'node_modules/**', 'service/**', 'bench/**/build/**'] },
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
    languageOptions: { sourceType: 'script', globals: { window: 'readonly', document: 'readonly', performance: 'readonly', requestAnimationFrame: 'readonly', setTimeout: 'readonly' } },
    rules: { 'no-unused-vars': ['error', { caughtErrors: 'none' }] },
  },
  {
    files: ['tools/**/*.mjs', 'tests/**/*.mjs', 'bench/**/*.mjs'],
    languageOptions: { globals: { process: 'readonly', console: 'readonly', URL: 'readonly', Buffer: 'readonly', setTimeout: 'readonly', clearTimeout: 'readonly', performance: 'readonly', window: 'readonly', document: 'readonly' } },
  },
);
