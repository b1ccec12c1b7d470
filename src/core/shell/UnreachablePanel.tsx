// Shown while the account cannot be reached: a retry and, for an owner with local records, a way
// to read them offline.
import type { JSX } from 'preact';
import { translate } from '../language/language';

export function UnreachablePanel(props: {
  connecting: boolean;
  offlineOwner: string;
  onRetry(): void;
  onOpenRecords(): void;
}): JSX.Element {
  return (
    <main class="app-status-screen">
      <section class="app-status-card" aria-live="polite">
        <div class="app-status-mark" aria-hidden="true">
          <svg viewBox="0 0 24 24" width="28" height="28">
            <path d="M2 8.5a15 15 0 0 1 20 0M5.5 12a10 10 0 0 1 13 0M9 15.5a5 5 0 0 1 6 0M12 19h.01" />
            <path d="M3 3l18 18" />
          </svg>
        </div>
        <h1>{translate('暂时无法连接账户')}</h1>
        <p>{translate('登录信息已保留，请检查网络后重试。')}</p>
        <div class="app-status-actions">
          <button
            type="button"
            class="qv-button qv-button-primary"
            disabled={props.connecting}
            onClick={props.onRetry}
          >
            {translate(props.connecting ? '正在连接…' : '重试连接')}
          </button>
          {props.offlineOwner && (
            <button type="button" class="qv-button" onClick={props.onOpenRecords}>
              {translate('查看本机记录')}
            </button>
          )}
        </div>
      </section>
    </main>
  );
}
