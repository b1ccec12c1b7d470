import { cleanup, fireEvent, render } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MainOverlay, SubPane } from '../indicators/indicatorChoice';
import { NarrowIndicators } from './IndicatorToggles';

afterEach(cleanup);

function bar(main: MainOverlay | null, sub: SubPane[]) {
  const calls = { main: vi.fn(), sub: vi.fn(), settings: vi.fn() };
  const view = render(
    <NarrowIndicators
      main={main}
      sub={sub}
      onMain={calls.main}
      onSub={calls.sub}
      onSettings={calls.settings}
    />,
  );
  const press = (group: 'main' | 'sub', name: string) =>
    fireEvent.click(
      view.container.querySelector(`[data-toggles="${group}"] [data-indicator="${name}"]`) as Element,
    );
  return { calls, press, view };
}

describe('narrow indicator bar', () => {
  it.each<[string, MainOverlay | null, string, MainOverlay | null]>([
    ['switches the overlay', 'MA', 'BOLL', 'BOLL'],
    ['turns the shown overlay off', 'EMA', 'EMA', null],
    ['turns an overlay on from none', null, 'MA', 'MA'],
  ])('%s', (_case, main, pressed, next) => {
    const { calls, press } = bar(main, ['VOL']);
    press('main', pressed);
    expect(calls.main).toHaveBeenCalledWith(next);
  });

  it.each<[string, SubPane[], string, SubPane[]]>([
    ['adds a pane at the end', ['VOL'], 'RSI', ['VOL', 'RSI']],
    ['closes a shown pane', ['VOL', 'MACD'], 'VOL', ['MACD']],
  ])('%s', (_case, sub, pressed, next) => {
    const { calls, press } = bar('MA', sub);
    press('sub', pressed);
    expect(calls.sub).toHaveBeenCalledWith(next);
  });

  it('refuses a fourth pane with a notice', () => {
    const toasts: unknown[] = [];
    const listen = (event: Event) => toasts.push((event as CustomEvent).detail);
    window.addEventListener('qv:toast', listen);
    const { calls, press } = bar('MA', ['VOL', 'MACD', 'RSI']);
    press('sub', 'KDJ');
    window.removeEventListener('qv:toast', listen);
    expect(calls.sub).not.toHaveBeenCalled();
    expect(toasts).toEqual(['最多显示3个副图，请先关闭一个']);
  });

  it('shows the state of each toggle and opens the settings with the gear', () => {
    const { calls, view } = bar('BOLL', ['VOL', 'OBV']);
    const pressed = [...view.container.querySelectorAll('[aria-pressed="true"]')].map(
      (button) => (button as HTMLElement).dataset.indicator,
    );
    expect(pressed).toEqual(['BOLL', 'VOL', 'OBV']);
    fireEvent.click(view.getByText('指标设置'));
    expect(calls.settings).toHaveBeenCalledTimes(1);
  });
});
