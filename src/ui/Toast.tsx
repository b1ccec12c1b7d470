// The single toast: the newest `qv:toast` replaces the shown one and restarts its timer.
import { useEffect, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { translate } from '../core/language/language';
import { toastFromDetail } from './toastRules';

export function Toast(): JSX.Element {
  const [text, setText] = useState('');
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onToast = (event: Event) => {
      const { text: next, duration } = toastFromDetail((event as CustomEvent).detail);
      clearTimeout(timer);
      setText(next);
      timer = setTimeout(() => setText(''), duration);
    };
    window.addEventListener('qv:toast', onToast);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('qv:toast', onToast);
    };
  }, []);
  return (
    <div class="app-toast-region" role="status" aria-live="polite">
      {text && <div class="app-toast">{translate(text)}</div>}
    </div>
  );
}
