// The field blocks the sign-in and registration forms share: the inputs by what they take, the new
// password with its confirmation, and the picture-challenge answer beside its picture.
import type { ComponentChildren, JSX } from 'preact';
import { Field } from '../../ui/Field';

// Each length is the longest the sign-in rules accept.
export const INPUTS = {
  email: { name: 'email', type: 'email', autoComplete: 'email', maxLength: 255 },
  currentPassword: { name: 'password', type: 'password', autoComplete: 'current-password', maxLength: 128 },
  newPassword: { type: 'password', autoComplete: 'new-password', maxLength: 128 },
  pictureAnswer: { name: 'captcha', inputMode: 'numeric', autoComplete: 'off', maxLength: 4 },
  emailCode: { name: 'code', inputMode: 'numeric', autoComplete: 'one-time-code', maxLength: 6 },
} as const;

type LabelAt = 'above' | 'inside';

interface NewPasswordProps {
  labelAt: LabelAt;
  // The Chinese names of the two fields and the form name of the first.
  labels: readonly [string, string];
  name: string;
  password: string;
  confirm: string;
  onPassword(value: string): void;
  onConfirm(value: string): void;
}

export function NewPasswordFields(props: NewPasswordProps): JSX.Element {
  return (
    <>
      <Field
        label={props.labels[0]}
        labelAt={props.labelAt}
        name={props.name}
        {...INPUTS.newPassword}
        value={props.password}
        onValue={props.onPassword}
      />
      <Field
        label={props.labels[1]}
        labelAt={props.labelAt}
        name="confirm-password"
        {...INPUTS.newPassword}
        value={props.confirm}
        onValue={props.onConfirm}
      />
    </>
  );
}

interface PictureAnswerProps {
  labelAt: LabelAt;
  id?: string;
  value: string;
  onValue(value: string): void;
  onKeyDown?(event: KeyboardEvent): void;
  // The picture itself, as a control that loads a new one.
  picture: ComponentChildren;
}

export function PictureAnswerField({ picture, ...props }: PictureAnswerProps): JSX.Element {
  return <Field label="图形验证码" {...props} {...INPUTS.pictureAnswer} beside={picture} />;
}
