import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { LanguageControl } from './LanguageControl';
import { currentLanguage, setLanguage } from './language';

// The real switch with the real dictionary, shared by the tests of this file (a resource stays
// loaded once loaded: only the failure test uses the converter, whose loading can be made to fail).
const loading = vi.hoisted(() => ({ failConverter: false }));
vi.mock('./language', async () => {
  const { createLanguageSwitch } = await import('./languageSwitch');
  return createLanguageSwitch({
    loadEnglish: () => import('./interfaceEnglish').then((module) => module.english),
    loadConverter: () =>
      loading.failConverter
        ? Promise.reject(new Error('chunk unavailable'))
        : Promise.resolve((text: string) => text.replace(/语言/g, '語言')),
  });
});

const FAILURE = '语言资源加载失败，请重试';
// Loading the real dictionary module can take a while on a busy machine.
const LOADED = { timeout: 10_000 };

beforeEach(async () => {
  loading.failConverter = false;
  await setLanguage('zh-Hans');
});
afterEach(cleanup);

function buttons() {
  const group = screen.getByRole('group', { name: /界面语言|Interface language/ });
  return within(group).getAllByRole('button');
}

describe('LanguageControl', () => {
  it('offers the three languages in their own writing, the current one pressed and ticked', () => {
    render(<LanguageControl />);
    expect(screen.getByRole('heading').textContent).toBe('语言');
    screen.getByText('更改界面语言，历史解盘、新闻和个人内容保留原文');
    expect(buttons().map((button) => [button.textContent, button.getAttribute('aria-pressed')])).toEqual([
      ['✓简体中文', 'true'],
      ['繁體中文', 'false'],
      ['English', 'false'],
    ]);
  });

  it('switches the whole control to English, language names unchanged', async () => {
    render(<LanguageControl />);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'English' }));
      await vi.waitFor(() => expect(currentLanguage.value).toBe('en'), LOADED);
    });
    expect(screen.getByRole('heading').textContent).toBe('Language');
    expect(buttons().map((button) => [button.textContent, button.getAttribute('aria-pressed')])).toEqual([
      ['简体中文', 'false'],
      ['繁體中文', 'false'],
      ['✓English', 'true'],
    ]);
    expect(screen.queryByText(/[\u3400-\u9fff]/, { ignore: 'button, button *' })).toBeNull();
  });

  it('shows the failure until the next attempt, keeping the language', async () => {
    loading.failConverter = true;
    render(<LanguageControl />);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: '繁體中文' }));
    });
    await vi.waitFor(() => expect(screen.getByRole('alert').textContent).toBe(FAILURE), LOADED);
    expect(currentLanguage.value).toBe('zh-Hans');
    expect(screen.getByRole('button', { name: '简体中文' }).getAttribute('aria-pressed')).toBe('true');

    loading.failConverter = false;
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: '繁體中文' }));
    });
    expect(screen.queryByRole('alert')).toBeNull();
    await vi.waitFor(() => expect(screen.getByRole('heading').textContent).toBe('語言'), LOADED);
  });
});
