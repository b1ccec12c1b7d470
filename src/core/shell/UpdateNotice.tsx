// The notice of a newer desktop release, bottom right.
import { useEffect, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { request } from '../api/serviceClient';
import { openExternal } from '../desktop/externalLinks';
import { translate } from '../language/language';
import { serviceOrigin } from '../net/serviceOrigin';
import { DISMISSED_KEY, offeredRelease, type OfferedRelease } from './updateRules';

const CHECK_EVERY_MS = 900_000;
const CHECK_TIMEOUT_MS = 10_000;

function readDismissed(): string | null {
  try {
    return window.localStorage.getItem(DISMISSED_KEY);
  } catch {
    return null;
  }
}

// Hidden while work is held, a dialog is open or the page is hidden.
function mustHide(): boolean {
  if (document.visibilityState === 'hidden') return true;
  return document.querySelector('[data-update-lock="true"], [role="dialog"], [role="alertdialog"]') !== null;
}

export function UpdateNotice(): JSX.Element | null {
  const [release, setRelease] = useState<OfferedRelease | null>(null);
  const [hidden, setHidden] = useState(mustHide);

  useEffect(() => {
    let alive = true;
    const check = async () => {
      try {
        const [answer, origin] = await Promise.all([
          request('/desktop/release', { timeout: CHECK_TIMEOUT_MS }),
          serviceOrigin(),
        ]);
        const offered = offeredRelease(answer, {
          serviceOrigin: origin,
          userAgent: navigator.userAgent,
          dismissed: readDismissed(),
        });
        if (alive) setRelease(offered);
      } catch {
        /* the check is silent when it fails */
      }
    };
    void check();
    const timer = setInterval(() => void check(), CHECK_EVERY_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, []);

  useEffect(() => {
    const update = () => setHidden(mustHide());
    const app = document.getElementById('app');
    const observer = new MutationObserver(update);
    if (app)
      observer.observe(app, {
        subtree: true,
        childList: true,
        attributes: true,
        attributeFilter: ['data-update-lock', 'role'],
      });
    document.addEventListener('visibilitychange', update);
    update();
    return () => {
      observer.disconnect();
      document.removeEventListener('visibilitychange', update);
    };
  }, []);

  if (!release || hidden) return null;

  function dismiss(): void {
    if (!release) return;
    try {
      window.localStorage.setItem(DISMISSED_KEY, release.version);
    } catch {
      /* dismissed for this page only */
    }
    setRelease(null);
  }

  return (
    <aside class="update-notice" aria-live="polite">
      <div class="update-notice-text">
        <strong>RI Duda {release.version}</strong>
        <span>{translate('新版本已发布，可下载更新')}</span>
      </div>
      <a
        class="qv-button qv-button-primary"
        href={release.url}
        onClick={(event) => {
          event.preventDefault();
          void openExternal(release.url).catch(() => {});
        }}
      >
        {translate('下载更新')}
      </a>
      <button type="button" class="update-notice-close" aria-label={translate('稍后提醒')} onClick={dismiss}>
        ×
      </button>
    </aside>
  );
}
