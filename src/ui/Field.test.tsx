import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { Field } from './Field';

afterEach(cleanup);

describe('Field', () => {
  it.each([
    ['above', false, 'LABEL'],
    ['above', true, 'DIV'],
    ['inside', false, 'FORM'],
    ['inside', true, 'DIV'],
  ] as const)(
    'label %s, control beside %s: named by its label, the input in a %s',
    (labelAt, withControl, container) => {
      const onValue = vi.fn();
      render(
        <form>
          <Field
            label="图形验证码"
            labelAt={labelAt}
            id={withControl ? 'picture' : undefined}
            name="captcha"
            value=""
            onValue={onValue}
            beside={withControl ? <button type="button">换一张</button> : undefined}
          />
        </form>,
      );
      const input = screen.getByLabelText('图形验证码');
      expect(input.getAttribute('name')).toBe('captcha');
      expect(input.getAttribute('placeholder')).toBe(labelAt === 'inside' ? '图形验证码' : null);
      fireEvent.input(input, { target: { value: '12' } });
      expect(onValue).toHaveBeenCalledWith('12');
      const row = input.parentElement;
      expect(row?.tagName).toBe(container);
      if (withControl) {
        expect(row?.className).toBe('login-captcha-row');
        expect(screen.getByRole('button').parentElement).toBe(row);
      }
      if (labelAt === 'above') expect(document.querySelector('.login-field')).not.toBeNull();
    },
  );
});
