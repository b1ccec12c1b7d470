// The account page's frame until the account centre arrives: the owner, the language choice, the
// reports stored on this machine and signing out.
import { useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { translate } from '../core/language/language';
import { ownerEmail, session } from '../core/session/session';
import { ownerIdOf } from '../core/session/ownerKeys';
import { shellServices } from '../core/shell/shellServices';
import { LanguageControl } from '../core/language/LanguageControl';
import { ScreenFrame } from '../ui/ScreenFrame';
import type { AccountProps } from '../core/shell/shellServices';

export function AccountPage({ shell }: AccountProps): JSX.Element {
  const [leaving, setLeaving] = useState(false);
  const owner = ownerIdOf(session.currentProfile());
  const { LocalReportCache } = shellServices();
  return (
    <ScreenFrame title="我的">
      <p class="app-owner">{ownerEmail() ?? ''}</p>
      <LanguageControl />
      {owner && LocalReportCache && <LocalReportCache owner={owner} />}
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
