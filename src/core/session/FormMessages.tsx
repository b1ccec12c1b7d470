// The alert and notice lines under a sign-in or registration form.
import type { JSX } from 'preact';
import { translate } from '../language/language';

export function FormMessages({ error, notice }: { error: string; notice: string }): JSX.Element {
  return (
    <>
      {error && (
        <p class="login-alert" role="alert">
          {translate(error)}
        </p>
      )}
      {notice && (
        <p class="login-notice" role="status">
          {translate(notice)}
        </p>
      )}
    </>
  );
}
