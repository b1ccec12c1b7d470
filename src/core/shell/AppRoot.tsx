// A minimal root: restores the session, removes the boot placeholder, then shows the sign-in screen
// or a signed-in placeholder.
import { useEffect, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { dispatchAppEvent } from '../appEvents';
import { LoginVeru } from '../session/LoginVeru';
import { currentToken, loadProfile, logout, ownerEmail, restoreSession } from '../session/session';
import './shell.css';

type State = 'connecting' | 'signed-out' | 'signed-in';

const TOAST_MS = 3_000;

function removeBootShell(): void {
  requestAnimationFrame(() => {
    const shell = document.getElementById('boot-shell');
    if (!shell) return;
    shell.dataset.done = '1';
    shell.remove();
  });
}

function Toast(): JSX.Element | null {
  const [text, setText] = useState('');
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onToast = (event: Event) => {
      const detail: unknown = (event as CustomEvent).detail;
      const record = detail !== null && typeof detail === 'object' ? (detail as Record<string, unknown>) : {};
      const message = typeof detail === 'string' ? detail : String(record.message ?? '');
      if (!message) return;
      const duration = typeof record.duration === 'number' ? record.duration : TOAST_MS;
      clearTimeout(timer);
      setText(message);
      timer = setTimeout(() => setText(''), duration);
    };
    window.addEventListener('qv:toast', onToast);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('qv:toast', onToast);
    };
  }, []);
  return text ? (
    <div class="app-toast" role="status">
      {text}
    </div>
  ) : null;
}

export function AppRoot(): JSX.Element {
  const [state, setState] = useState<State>('connecting');
  const [email, setEmail] = useState<string | null>(null);
  const [leaving, setLeaving] = useState(false);

  useEffect(() => {
    let live = true;
    (async () => {
      try {
        await restoreSession();
        if (currentToken() !== null) await loadProfile();
      } catch (error) {
        console.warn('[shell] 启动检查失败', error instanceof Error ? error.message : String(error));
      }
      if (!live) return;
      setEmail(ownerEmail());
      setState(currentToken() !== null ? 'signed-in' : 'signed-out');
      removeBootShell();
    })();
    const onUnauth = () => setState('signed-out');
    window.addEventListener('qv:unauth', onUnauth);
    return () => {
      live = false;
      window.removeEventListener('qv:unauth', onUnauth);
    };
  }, []);

  async function signOut(): Promise<void> {
    if (leaving) return;
    setLeaving(true);
    try {
      await logout();
    } catch {
      dispatchAppEvent('qv:toast', '退出失败，请重试');
    } finally {
      setLeaving(false);
      setState(currentToken() !== null ? 'signed-in' : 'signed-out');
    }
  }

  return (
    <>
      {state === 'signed-out' && (
        <LoginVeru
          onAuthed={() => {
            setEmail(ownerEmail());
            setState('signed-in');
          }}
        />
      )}
      {state === 'signed-in' && (
        <main class="app-signed-in">
          <section class="app-account">
            <p class="app-owner">{email ?? ''}</p>
            <button type="button" class="app-sign-out" disabled={leaving} onClick={() => void signOut()}>
              退出登录
            </button>
          </section>
        </main>
      )}
      <Toast />
    </>
  );
}
