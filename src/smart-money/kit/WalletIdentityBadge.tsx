// A wallet's identity label and the dialog with the evidence behind it. The label shows only while
// the identity is valid; the dialog reads the identity afresh each time (labels are edited by hand)
// and shows every service text as text. Sources open in the user's browser through the host.
import type { JSX } from 'preact';
import { createPortal } from 'preact/compat';
import { useEffect, useState } from 'preact/hooks';
import { translate } from '../../core/language/language';
import { openExternal } from '../../core/desktop/externalLinks';
import { platformLabel } from './addresses';
import { isValidIdentity } from './clueTexts';
import { formatLocalTime } from './formatters';
import type { WalletIdentity } from './records';
import { smartMoney } from './sharedClient';
import './smartKit.css';

interface BadgeProps {
  identity: WalletIdentity | null | undefined;
  active: boolean;
  labelOnly?: boolean;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

export function WalletIdentityBadge({ identity, active, labelOnly = false }: BadgeProps): JSX.Element | null {
  const [open, setOpen] = useState(false);
  const identityKey = identity ? `${String(identity.id)}:${String(identity.revision)}` : '';
  useEffect(() => setOpen(false), [identityKey, active]);
  if (!identity || !isValidIdentity(identity, Date.now())) return null;
  const name = text(identity.name);
  // The badge often sits inside a card that opens on press: keep the press to the badge.
  const stop = (event: Event) => event.stopPropagation();
  return (
    <>
      <button
        type="button"
        class="sm-id-badge"
        data-status={text(identity.status)}
        aria-label={`${translate('查看')}${name}${translate('身份依据')}`}
        onClick={(event) => {
          stop(event);
          setOpen(true);
        }}
        onKeyDown={stop}
      >
        <span>{text(identity.status_text)}</span>
        {!labelOnly && <span class="sm-id-name">{` · ${name}`}</span>}
        <span aria-hidden="true">ⓘ</span>
      </button>
      {open && active && identity.id !== undefined && (
        <IdentityDialog id={identity.id} onClose={() => setOpen(false)} />
      )}
    </>
  );
}

export interface IdentityRecord extends WalletIdentity {
  notes?: string;
  address?: string;
  platform?: string;
  sources?: Array<{ title?: string; url?: string }>;
}

// A source the browser may open: an http or https address; anything else stays text.
export function isWebAddress(url: unknown): url is string {
  if (typeof url !== 'string') return false;
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'https:' || parsed.protocol === 'http:';
  } catch {
    return false;
  }
}

type Load =
  { state: 'loading' } | { state: 'failed'; message: string } | { state: 'ready'; record: IdentityRecord };

function IdentityDialog({ id, onClose }: { id: string | number; onClose(): void }): JSX.Element {
  const [load, setLoad] = useState<Load>({ state: 'loading' });
  const [attempt, setAttempt] = useState(0);
  const [linkError, setLinkError] = useState('');

  useEffect(() => {
    const controller = new AbortController();
    setLoad({ state: 'loading' });
    smartMoney.identity(id, { signal: controller.signal }).then(
      (record) => {
        if (!controller.signal.aborted) setLoad({ state: 'ready', record: record as IdentityRecord });
      },
      (error: unknown) => {
        if (controller.signal.aborted || (error instanceof Error && error.name === 'AbortError')) return;
        const message = error instanceof Error && error.message ? error.message : '身份依据暂时无法读取';
        setLoad({ state: 'failed', message });
      },
    );
    return () => controller.abort();
  }, [id, attempt]);

  useEffect(() => {
    window.addEventListener('hashchange', onClose);
    return () => window.removeEventListener('hashchange', onClose);
  }, [onClose]);

  const open = (url: string) => {
    setLinkError('');
    openExternal(url).catch((error: unknown) =>
      setLinkError(error instanceof Error && error.message ? error.message : '链接无法打开'),
    );
  };

  return createPortal(
    <div class="sm-mask sm-id-mask" onClick={onClose}>
      <div
        class="sm-dialog sm-id-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={translate('身份依据')}
        onClick={(event) => event.stopPropagation()}
      >
        <header class="sm-dialog-head">
          <h3>{translate('身份依据')}</h3>
          <button type="button" class="sm-close" aria-label={translate('关闭身份依据')} onClick={onClose}>
            ×
          </button>
        </header>
        {load.state === 'loading' && <p class="sm-muted">{translate('正在读取标签依据…')}</p>}
        {load.state === 'failed' && (
          <p class="sm-banner" role="alert">
            {translate(load.message)}{' '}
            <button type="button" class="sm-link-button" onClick={() => setAttempt((n) => n + 1)}>
              {translate('重试')}
            </button>
          </p>
        )}
        {load.state === 'ready' && <IdentityBody record={load.record} onOpen={open} />}
        {linkError && <p class="sm-banner">{translate(linkError)}</p>}
      </div>
    </div>,
    document.body,
  );
}

function IdentityBody({
  record,
  onOpen,
}: {
  record: IdentityRecord;
  onOpen(url: string): void;
}): JSX.Element {
  const name = text(record.name).trim();
  const sources = Array.isArray(record.sources)
    ? record.sources.filter((s) => s && typeof s === 'object')
    : [];
  const place = [platformLabel(record.platform) ?? text(record.platform), text(record.address)]
    .filter(Boolean)
    .join(' · ');
  return (
    <div class="sm-id-body">
      <p class="sm-id-title">{name || translate('该标签当前不展示')}</p>
      <p class="sm-muted">{text(record.status_text)}</p>
      {text(record.notes) && <p class="sm-id-notes">{text(record.notes)}</p>}
      {place && <p class="sm-mono">{place}</p>}
      <p class="sm-muted">{`${translate('最近核查 ')}${formatLocalTime(record.verified_at)}`}</p>
      {sources.length > 0 && (
        <ul class="sm-id-sources">
          {sources.map((source, index) => (
            <li key={index}>
              {isWebAddress(source.url) ? (
                <button type="button" class="sm-link-button" onClick={() => onOpen(source.url as string)}>
                  {`${text(source.title) || source.url} ↗`}
                </button>
              ) : (
                <span>{`${text(source.title)} ${text(source.url)}`.trim()}</span>
              )}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
