// The alert settings form of a followed wallet: its defaults, reading the settings into the form,
// checking the form before a save, and which save answers still count.
export const DEFAULT_MIN_AMOUNT = 10_000;
export const MAX_MIN_AMOUNT = 1e12;
export const ALERT_KINDS = ['open', 'add', 'reduce', 'close'] as const;
export const KIND_LABELS: Record<(typeof ALERT_KINDS)[number], string> = {
  open: '新开仓',
  add: '加仓',
  reduce: '减仓',
  close: '清仓',
};
export const INVALID_AMOUNT = '请填写有效的金额';
export const NO_KIND = '至少选择一种动作';

export interface AlertSettings {
  min_amount_usd?: unknown;
  in_app_enabled?: unknown;
  notify_kinds?: unknown;
}

export interface AlertForm {
  amount: string; // as typed
  inApp: boolean;
  kinds: string[];
}

export interface AlertPatch {
  min_amount_usd: number;
  in_app_enabled: boolean;
  notify_kinds: string[];
}

export function formFromSettings(settings: AlertSettings | null | undefined): AlertForm {
  const amount = settings?.min_amount_usd;
  const kinds = Array.isArray(settings?.notify_kinds)
    ? ALERT_KINDS.filter((kind) => (settings.notify_kinds as unknown[]).includes(kind))
    : [];
  return {
    amount: String(
      typeof amount === 'number' && Number.isFinite(amount) && amount >= 0 && amount <= MAX_MIN_AMOUNT
        ? amount
        : DEFAULT_MIN_AMOUNT,
    ),
    inApp: settings?.in_app_enabled !== false,
    kinds: kinds.length > 0 ? kinds : [...ALERT_KINDS],
  };
}

// The settings to save, or the message that says what is wrong with the form.
export function checkAlertForm(form: AlertForm): { patch: AlertPatch } | { error: string } {
  const text = form.amount.trim();
  const amount = text === '' ? NaN : Number(text);
  if (!Number.isFinite(amount) || amount < 0 || amount > MAX_MIN_AMOUNT) return { error: INVALID_AMOUNT };
  const kinds = ALERT_KINDS.filter((kind) => form.kinds.includes(kind));
  if (kinds.length === 0) return { error: NO_KIND };
  return { patch: { min_amount_usd: amount, in_app_enabled: form.inApp, notify_kinds: kinds } };
}

// Each save takes a ticket; closing the sheet or starting another save makes older tickets stale.
export class SaveTickets {
  private current = 0;
  take(): number {
    this.current += 1;
    return this.current;
  }
  invalidate(): void {
    this.current += 1;
  }
  isCurrent(ticket: number): boolean {
    return ticket === this.current;
  }
}
