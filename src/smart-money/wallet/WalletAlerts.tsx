// A followed wallet's alert settings sheet ("重要动作提醒"). The shell's dialog stack finds it by
// its dialog role: it locks the page, moves the focus in, keeps Tab inside, closes it on Escape
// and gives the focus back.
import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { translate } from '../../core/language/language';
import { smartMoney } from '../kit';
import {
  ALERT_KINDS,
  KIND_LABELS,
  MAX_MIN_AMOUNT,
  SaveTickets,
  checkAlertForm,
  formFromSettings,
  type AlertForm,
  type AlertPatch,
  type AlertSettings,
} from './alertForm';
import '../kit/smartKit.css';
import './wallet.css';

export interface AlertSubscription extends AlertSettings {
  id: string | number;
}

interface Props {
  subscription: AlertSubscription | null;
  active: boolean;
  onClose(): void;
  onSaved(): void;
  // The write; the shared client's by default.
  save?(id: string | number, patch: AlertPatch): Promise<unknown>;
}

const SAVE_FAILED = '保存失败，请重试';

export function WalletAlerts(props: Props): JSX.Element | null {
  const { subscription, active } = props;
  const [form, setForm] = useState<AlertForm>(() => formFromSettings(subscription));
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);
  const tickets = useRef(new SaveTickets());
  const events = useRef(props);
  events.current = props;

  // A new subscription resets the form; closing makes any save still running count for nothing.
  useEffect(() => {
    setForm(formFromSettings(subscription));
    setError('');
    setSaving(false);
    return () => tickets.current.invalidate();
  }, [subscription]);
  useEffect(() => () => tickets.current.invalidate(), []);

  if (!subscription || !active) return null;

  const set = (patch: Partial<AlertForm>) => setForm((current) => ({ ...current, ...patch }));
  const toggleKind = (kind: string, on: boolean) =>
    set({ kinds: on ? [...form.kinds, kind] : form.kinds.filter((chosen) => chosen !== kind) });

  const submit = async (event: Event) => {
    event.preventDefault();
    const checked = checkAlertForm(form);
    if ('error' in checked) {
      setError(checked.error);
      return;
    }
    const ticket = tickets.current.take();
    setError('');
    setSaving(true);
    try {
      const write = events.current.save ?? ((id, patch) => smartMoney.patchSub(id, patch));
      await write(subscription.id, checked.patch);
      if (!tickets.current.isCurrent(ticket)) return;
      setSaving(false);
      events.current.onSaved();
      events.current.onClose();
    } catch (failure) {
      if (!tickets.current.isCurrent(ticket)) return;
      setSaving(false);
      setError(failure instanceof Error && failure.message ? failure.message : SAVE_FAILED);
    }
  };

  return (
    <div class="wa-mask" onClick={props.onClose}>
      <div
        class="sm-dialog wa-sheet"
        role="dialog"
        aria-modal="true"
        aria-label={translate('重要动作提醒')}
        onClick={(event) => event.stopPropagation()}
      >
        <form class="wa-form" onSubmit={(event) => void submit(event)} noValidate>
          <header class="sm-dialog-head">
            <h3>{translate('重要动作提醒')}</h3>
            <button
              type="button"
              class="sm-close"
              aria-label={translate('关闭提醒设置')}
              onClick={props.onClose}
            >
              ×
            </button>
          </header>
          <p class="wo-muted">{translate('更新显示在 App 的“我的关注”。')}</p>
          <label class="wa-check">
            <input
              type="checkbox"
              name="in_app"
              checked={form.inApp}
              onChange={(event) => set({ inApp: event.currentTarget.checked })}
            />
            <span>{translate('启用 App 内提醒')}</span>
          </label>
          <label class="wo-field">
            <span>{translate('最小动作金额（USD）')}</span>
            <input
              type="number"
              name="min_amount"
              min={0}
              max={MAX_MIN_AMOUNT}
              step="any"
              value={form.amount}
              onInput={(event) => set({ amount: event.currentTarget.value })}
            />
          </label>
          <fieldset class="wa-kinds">
            {ALERT_KINDS.map((kind) => (
              <label key={kind} class="wa-check">
                <input
                  type="checkbox"
                  name={`kind_${kind}`}
                  checked={form.kinds.includes(kind)}
                  onChange={(event) => toggleKind(kind, event.currentTarget.checked)}
                />
                <span>{translate(KIND_LABELS[kind])}</span>
              </label>
            ))}
          </fieldset>
          <p class="wa-error" role="alert">
            {error ? translate(error) : ''}
          </p>
          <div class="sm-dialog-foot">
            <button type="submit" class="qv-button is-primary" disabled={saving}>
              {translate(saving ? '正在保存…' : '保存设置')}
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}
