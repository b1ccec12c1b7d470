import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { WalletAlerts, type AlertSubscription } from './WalletAlerts';

afterEach(cleanup);

function deferred() {
  let resolve: (value?: unknown) => void = () => {};
  let reject: (error: Error) => void = () => {};
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

function sheet(
  subscription: AlertSubscription | null,
  save: (id: string | number, patch: unknown) => Promise<unknown>,
) {
  const onSaved = vi.fn();
  const onClose = vi.fn();
  const view = render(
    <WalletAlerts subscription={subscription} active onClose={onClose} onSaved={onSaved} save={save} />,
  );
  return { ...view, onSaved, onClose };
}

const amountField = () => screen.getByRole('spinbutton') as HTMLInputElement;
const submit = () => void fireEvent.click(screen.getByRole('button', { name: '保存设置' }));

describe('WalletAlerts', () => {
  it('saves the settings, then tells "saved" before "close"', async () => {
    const order: string[] = [];
    const save = vi.fn(() => Promise.resolve({}));
    const onSaved = () => order.push('saved');
    const onClose = () => order.push('close');
    render(<WalletAlerts subscription={{ id: 9 }} active onClose={onClose} onSaved={onSaved} save={save} />);
    fireEvent.input(amountField(), { target: { value: '5000' } });
    fireEvent.click(screen.getByLabelText('加仓'));
    await act(async () => submit());
    expect(save).toHaveBeenCalledWith(9, {
      min_amount_usd: 5000,
      in_app_enabled: true,
      notify_kinds: ['open', 'reduce', 'close'],
    });
    expect(order).toEqual(['saved', 'close']);
  });

  it('ignores a save answered after the sheet closed, and one overtaken by a newer save', async () => {
    const first = deferred();
    const save = vi.fn(() => first.promise);
    const view = sheet({ id: 1 }, save);
    await act(async () => submit());
    view.rerender(
      <WalletAlerts subscription={null} active onClose={view.onClose} onSaved={view.onSaved} save={save} />,
    );
    await act(async () => first.resolve({}));
    expect(view.onSaved).not.toHaveBeenCalled();
    expect(view.onClose).not.toHaveBeenCalled();

    const older = deferred();
    const newer = deferred();
    const saves = [older, newer];
    const twice = vi.fn(() => (saves.shift() ?? newer).promise);
    const again = sheet({ id: 2 }, twice);
    await act(async () => submit());
    // The button waits while saving; the form itself can still be sent (Enter in the field).
    await act(async () => void fireEvent.submit(document.querySelector('form') as HTMLFormElement));
    expect(twice).toHaveBeenCalledTimes(2);
    await act(async () => older.reject(new Error('旧的失败')));
    expect(screen.queryByText('旧的失败')).toBeNull();
    await act(async () => newer.resolve({}));
    expect(again.onSaved).toHaveBeenCalledTimes(1);
  });

  it('keeps the sheet and the values after a failed save', async () => {
    const view = sheet({ id: 3, min_amount_usd: 7000 }, () => Promise.reject(new Error('')));
    await act(async () => submit());
    expect(screen.getByRole('alert').textContent).toBe('保存失败，请重试');
    expect(amountField().value).toBe('7000');
    expect(view.onClose).not.toHaveBeenCalled();
  });
});
