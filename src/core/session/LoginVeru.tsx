// The sign-in screen: logo, name and a card with the "登录" and "注册" tabs.
import { useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { DemoMailbox } from './DemoMailbox';
import { LoginEmailFlow } from './LoginEmailFlow';
import { RegisterForm } from './RegisterForm';
import { PENDING_INVITE_KEY, pendingInvite } from './signInRules';
import { setOwnerEmail, setSessionToken } from './session';
import './login.css';
import { translate } from '../language/language';

type Tab = 'login' | 'register';

interface Props {
  onAuthed(): void;
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function startState(): { tab: Tab; invite: string } {
  const address = new URL(window.location.href);
  const store = storage();
  const invite = store ? (pendingInvite(address.searchParams.get('ref'), store, Date.now()) ?? '') : '';
  const mode = address.searchParams.get('mode');
  const tab: Tab =
    mode === 'login' || mode === 'register'
      ? mode
      : address.hash === '#/register' || invite
        ? 'register'
        : 'login';
  return { tab, invite };
}

// Removes the stored invitation and the address's `ref` member (replacing the history entry).
function forgetInvite(): void {
  try {
    storage()?.removeItem(PENDING_INVITE_KEY);
  } catch {
    /* storage is best effort */
  }
  const address = new URL(window.location.href);
  if (address.searchParams.has('ref')) {
    address.searchParams.delete('ref');
    window.history.replaceState(window.history.state, '', address.href);
  }
}

export function LoginVeru({ onAuthed }: Props): JSX.Element {
  const [start] = useState(startState);
  const [tab, setTab] = useState<Tab>(start.tab);
  const [email, setEmail] = useState('');
  const [username, setUsername] = useState('');
  const [invite, setInvite] = useState(start.invite);

  async function signedIn(token: string, owner: string): Promise<void> {
    await setSessionToken(token);
    setOwnerEmail(owner);
    onAuthed();
  }

  const tabButton = (id: Tab, text: string) => (
    <button
      type="button"
      role="tab"
      class="login-tab"
      aria-selected={tab === id}
      onClick={() => {
        if (tab !== id) setTab(id);
      }}
    >
      {text}
    </button>
  );

  return (
    <main class="login-screen">
      <section class="login-card" aria-label="RI Duda">
        <header class="login-brand">
          <img src="./desktop-logo.webp" alt="" />
          <h1>RI Duda</h1>
        </header>
        <div class="login-tabs" role="tablist">
          {tabButton('login', translate('登录'))}
          {tabButton('register', translate('注册'))}
        </div>
        {tab === 'login' ? (
          <LoginEmailFlow
            email={email}
            onEmail={setEmail}
            onSignedIn={({ token, email: owner }) => void signedIn(token, owner)}
          />
        ) : (
          <RegisterForm
            email={email}
            onEmail={setEmail}
            username={username}
            onUsername={setUsername}
            invite={invite}
            onInvite={setInvite}
            onForgetInvite={forgetInvite}
            onRegistered={({ token, email: owner }) => signedIn(token, owner)}
          />
        )}
        <DemoMailbox />
      </section>
    </main>
  );
}
