import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultIndicatorParams, type IndicatorParams } from '../indicators/indicatorParams';
import { IndicatorSheet } from './IndicatorSheet';

afterEach(() => {
  cleanup();
  localStorage.clear();
});

function openParams(params: IndicatorParams) {
  const onParams = vi.fn();
  render(
    <IndicatorSheet
      main="MA"
      sub={[]}
      params={params}
      onMain={vi.fn()}
      onSub={vi.fn()}
      onParams={onParams}
      onDefaultView={vi.fn()}
      onClose={vi.fn()}
    />,
  );
  fireEvent.click(screen.getByText(/参数设置/));
  const form = screen.getByRole('form', { name: '指标参数' });
  const field = (legend: string, index: number) =>
    [...form.querySelectorAll('fieldset')]
      .find((set) => set.querySelector('legend')?.textContent === legend)
      ?.querySelectorAll('input')[index] as HTMLInputElement;
  return { onParams, form, field };
}

describe('indicator parameters sheet', () => {
  it('is titled and settles every field when done', () => {
    const { onParams, form, field } = openParams(defaultIndicatorParams());
    expect(form.querySelector('h4')?.textContent).toBe('指标参数');
    fireEvent.input(field('MA', 0), { target: { value: '0' } }); // not > 0: the default
    fireEvent.input(field('BOLL', 1), { target: { value: '9' } }); // the multiplier is clamped to 5
    fireEvent.input(field('RSI', 2), { target: { value: '30.6' } }); // rounded
    fireEvent.click(screen.getByRole('button', { name: '完成' }));
    expect(onParams).toHaveBeenCalledTimes(1);
    const saved = onParams.mock.calls[0]?.[0] as IndicatorParams;
    expect(saved.MA).toEqual([5, 10, 20]);
    expect(saved.BOLL).toEqual([20, 5]);
    expect(saved.RSI).toEqual([6, 12, 31]);
  });

  it('refills the form with the defaults', () => {
    const edited = { ...defaultIndicatorParams(), MA: [7, 14, 28] };
    const { onParams, field } = openParams(edited);
    expect(field('MA', 0).value).toBe('7');
    fireEvent.click(screen.getByRole('button', { name: '恢复默认' }));
    expect(field('MA', 0).value).toBe('5');
    expect(onParams).not.toHaveBeenCalled();
  });
});
