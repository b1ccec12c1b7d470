// The account page's frame until the account centre arrives: the owner, the language choice and
// signing out.
import { useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { translate } from '../core/language/language';
import { ownerEmail } from '../core/session/session';
import { LanguageControl } from '../core/language/LanguageControl';
import { ScreenFrame } from '../ui/ScreenFrame';
import type { AccountProps } from '../core/shell/shellServices';

export function AccountPage({ shell }: AccountProps): JSX.Element {
  const [leaving, setLeaving] = useState(false);
  return (
    <ScreenFrame title="我的">
      <p class="app-owner">{ownerEmail() ?? ''}</p>
      <LanguageControl />
      <div class="screen-frame-actions">
        <button
          type="button"
          class="qv-button app-sign-out"
          disabled={leaving}
          onClick={() => {
            setLeaving(true);
            void shell.signOut().finally(() => setLeaving(false));
          }}
        >
          {translate('退出登录')}
        </button>
      </div>
    </ScreenFrame>
  );
}
