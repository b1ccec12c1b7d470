// One labelled text field of a form: its name (translated here), the input and,
// where the form has one, the control beside it on the same row.
import type { ComponentChildren, JSX, PartialInputHTMLAttributes, Ref, TargetedInputEvent } from 'preact';
import { translate } from '../core/language/language';

type InputProps = Omit<
  PartialInputHTMLAttributes<HTMLInputElement>,
  'value' | 'onInput' | 'placeholder' | 'aria-label' | 'id' | 'ref' | 'role' | 'type'
>;

interface Props extends InputProps {
  // Plain text when absent.
  type?: 'email' | 'password';
  // The Chinese source text of the field's name.
  label: string;
  // 'above': a visible label over the input; 'inside': the name stands in the empty input and names
  // it for assistive technology.
  labelAt: 'above' | 'inside';
  value: string;
  onValue(value: string): void;
  inputRef?: Ref<HTMLInputElement>;
  // A control on the input's row (a picture challenge, a send button).
  beside?: ComponentChildren;
  // Joins a visible label to its input when a control sits beside the input.
  id?: string;
}

export function Field({
  type,
  label,
  labelAt,
  value,
  onValue,
  inputRef,
  beside,
  id,
  ...input
}: Props): JSX.Element {
  const name = translate(label);
  const inside = labelAt === 'inside';
  const attributes = {
    ...input,
    ref: inputRef,
    id,
    placeholder: inside ? name : undefined,
    'aria-label': inside ? name : undefined,
    value,
    onInput: (event: TargetedInputEvent<HTMLInputElement>) => onValue(event.currentTarget.value),
  };
  // One literal type each: the input's attribute types depend on it.
  const field =
    type === 'password' ? (
      <input {...attributes} type="password" />
    ) : type === 'email' ? (
      <input {...attributes} type="email" />
    ) : (
      <input {...attributes} />
    );
  const row = beside ? (
    <div class="login-captcha-row">
      {field}
      {beside}
    </div>
  ) : (
    field
  );
  if (inside) return row;
  if (!beside) {
    return (
      <label class="login-field">
        <span>{name}</span>
        {field}
      </label>
    );
  }
  return (
    <div class="login-field">
      <label for={id}>{name}</label>
      {row}
    </div>
  );
}
