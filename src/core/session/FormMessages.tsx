// The alert and notice lines under a sign-in or registration form.
import type { JSX } from 'preact';
import { useState } from 'preact/hooks';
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

// The two lines' texts; a new attempt clears both before it says anything.
export function useFormMessages() {
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const clearMessages = () => {
    setError('');
    setNotice('');
  };
  return { error, notice, setError, setNotice, clearMessages };
}
