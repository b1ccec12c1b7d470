// The interface theme (system, light or dark) and the chart colours that follow it.
import { signal } from '@preact/signals';

export const THEME_KEY = 'qv-interface-theme';
export type ThemeChoice = 'system' | 'light' | 'dark';
export type ResolvedTheme = 'light' | 'dark';

export interface ChartColours {
  text: string;
  grid: string;
  background: string;
  up: string;
  down: string;
}

export const CHART_COLOURS: Record<ResolvedTheme, ChartColours> = {
  dark: { text: '#a5b9ad', grid: '#2a3832', background: '#17231e', up: '#4db89a', down: '#e08899' },
  light: { text: '#5c6958', grid: '#edf0f5', background: '#ffffff', up: '#4b9d82', down: '#c47f8c' },
};

const THEME_COLOUR: Record<ResolvedTheme, string> = { dark: '#111a18', light: '#f3f5f0' };

export const resolvedTheme = signal<ResolvedTheme>(
  typeof document !== 'undefined' && document.documentElement.dataset.theme === 'dark' ? 'dark' : 'light',
);

export function chartColours(): ChartColours {
  return CHART_COLOURS[resolvedTheme.value];
}

export function readThemeChoice(): ThemeChoice {
  try {
    const stored = window.localStorage.getItem(THEME_KEY);
    return stored === 'light' || stored === 'dark' ? stored : 'system';
  } catch {
    return 'system';
  }
}

export function resolveTheme(choice: ThemeChoice, systemPrefersDark: boolean): ResolvedTheme {
  return choice === 'dark' || (choice === 'system' && systemPrefersDark) ? 'dark' : 'light';
}

function darkQuery(): MediaQueryList | null {
  try {
    return window.matchMedia('(prefers-color-scheme: dark)');
  } catch {
    return null;
  }
}

export function applyTheme(choice: ThemeChoice = readThemeChoice()): ResolvedTheme {
  const theme = resolveTheme(choice, darkQuery()?.matches ?? false);
  const root = document.documentElement;
  root.dataset.theme = theme;
  root.style.colorScheme = theme;
  document.querySelector('meta[name="theme-color"]')?.setAttribute('content', THEME_COLOUR[theme]);
  resolvedTheme.value = theme;
  return theme;
}

// Stores a choice (the settings control calls this) and applies it.
export function setThemeChoice(choice: ThemeChoice): void {
  try {
    window.localStorage.setItem(THEME_KEY, choice);
  } catch {
    /* the choice then lasts for this page only */
  }
  applyTheme(choice);
}

// Follows the system preference and other windows' choices; answers the remover.
export function installTheme(): () => void {
  applyTheme();
  const query = darkQuery();
  const onSystem = () => applyTheme();
  const onStorage = (event: StorageEvent) => {
    if (event.key === THEME_KEY || event.key === null) applyTheme();
  };
  query?.addEventListener('change', onSystem);
  window.addEventListener('storage', onStorage);
  return () => {
    query?.removeEventListener('change', onSystem);
    window.removeEventListener('storage', onStorage);
  };
}
