// Copies a text: through the system clipboard, else through a hidden read-only field and the
// document's copy command, else by showing the text in a "手动复制" dialog for the user to copy. The
// dialog is an ordinary dialog element of the page, so the dialog stack (src/core/shell/dialogStack.ts)
// traps focus in it, closes it on Escape and gives focus back when it closes.
import type { ComponentChildren, JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { dispatchAppEvent } from '../core/appEvents';
import { translate } from '../core/language/language';
import { clipboardWrite, commandCopy } from '../ui/clipboard';

interface Props {
  text?: string;
  getText?: () => string;
  label?: string;
  // Value style: the button shows a value (a price) and copies its exact form.
  value?: boolean;
  resetKey?: unknown;
  children?: ComponentChildren;
}

function ManualCopyDialog({ text, onClose }: { text: string; onClose: () => void }): JSX.Element {
  const field = useRef<HTMLTextAreaElement>(null);
  const selectAll = () => {
    field.current?.focus();
    field.current?.select();
  };
  useEffect(selectAll, []);
  return (
    <div class="copy-dialog" role="dialog" aria-modal="true" aria-label={translate('手动复制')}>
      <h3>{translate('手动复制')}</h3>
      <p>{translate('请选择文本后复制。')}</p>
      <textarea ref={field} readOnly value={text} aria-label={translate('待复制内容')} rows={6} />
      <div class="copy-dialog-actions">
        <button type="button" onClick={selectAll}>
          {translate('全选文本')}
        </button>
        <button type="button" aria-label={translate('关闭复制窗口')} data-dialog-close onClick={onClose}>
          {translate('关闭')}
        </button>
      </div>
    </div>
  );
}

export function CopyTextButton(props: Props): JSX.Element {
  const { text, getText, label = '复制', value = false, resetKey, children } = props;
  const button = useRef<HTMLButtonElement>(null);
  // Each copy belongs to one generation; a change of text or reset key, or unmounting, starts a new
  // one, and a copy of an earlier generation does nothing more once it resumes.
  const generation = useRef(0);
  const [busy, setBusy] = useState(false);
  const [manualText, setManualText] = useState<string | null>(null);

  useEffect(() => {
    generation.current += 1;
    setBusy(false);
    setManualText(null);
  }, [text, resetKey]);
  useEffect(
    () => () => {
      generation.current += 1;
    },
    [],
  );

  const press = async () => {
    if (busy) return;
    const mine = ++generation.current;
    const copyText = getText ? getText() : (text ?? '');
    setBusy(true);
    const copied = (await clipboardWrite(copyText)) || (mine === generation.current && commandCopy(copyText));
    if (mine !== generation.current) return;
    setBusy(false);
    if (copied) dispatchAppEvent('qv:toast', '已复制');
    else setManualText(copyText);
  };

  const close = () => {
    setManualText(null);
    button.current?.focus();
  };

  return (
    <>
      <button
        ref={button}
        type="button"
        class={value ? 'copy-button is-value' : 'copy-button'}
        aria-label={translate(label)}
        title={translate(label)}
        disabled={text === undefined && getText === undefined}
        aria-busy={busy}
        onClick={() => void press()}
      >
        {children ?? translate(label)}
      </button>
      {manualText !== null && <ManualCopyDialog text={manualText} onClose={close} />}
    </>
  );
}
