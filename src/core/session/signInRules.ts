// The checks and texts of the sign-in, password-reset and registration forms.

const EMAIL_RULE = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;
const INVITE_RULE = /^QV[A-HJ-NP-Z2-9]{8}$/;
export const PENDING_INVITE_KEY = 'qv.pending-invite.v1';
export const PENDING_INVITE_MAX_AGE_MS = 30 * 24 * 60 * 60 * 1000;

export function isEmail(text: string): boolean {
  return EMAIL_RULE.test(text);
}

export const isPictureAnswer = (text: string) => /^\d{4}$/.test(text);
export const isEmailCode = (text: string) => /^\d{6}$/.test(text);
export const isPasswordLength = (text: string) => text.length >= 8 && text.length <= 128;

// "ab***@example.com": the first two characters before the at sign, three asterisks, the domain.
export function maskEmail(email: string): string {
  const at = email.indexOf('@');
  if (at < 0) return email;
  return `${email.slice(0, Math.min(2, at))}***${email.slice(at)}`;
}

export function codeTimeText(remainingMs: number): string {
  if (remainingMs <= 0) return '验证码可能已过期，请重新获取；最终以服务器验证为准。';
  const seconds = Math.ceil(remainingMs / 1000);
  return `验证码剩余 ${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

// Seconds until a resend is allowed after the service refused one for being too frequent.
export function resendWaitAfterRateLimit(retryAfter: unknown): number {
  const seconds =
    typeof retryAfter === 'number' && !Number.isNaN(retryAfter) && retryAfter !== 0 ? retryAfter : 60;
  return Math.max(1, seconds);
}

// Seconds until the first resend of a fresh challenge.
export function resendWaitOfChallenge(resendAfter: unknown): number {
  return typeof resendAfter === 'number' && resendAfter > 0 ? resendAfter : 60;
}

export function isInviteCode(code: string): boolean {
  return INVITE_RULE.test(code);
}

// The invitation to use at screen start: the address's `ref` when valid (stored with now), else a
// stored one younger than 30 days; anything else is removed.
export function pendingInvite(ref: string | null, storage: Storage, now: number): string | null {
  try {
    const fromAddress = (ref ?? '').trim().toUpperCase();
    if (isInviteCode(fromAddress)) {
      storage.setItem(PENDING_INVITE_KEY, JSON.stringify({ code: fromAddress, at: now }));
      return fromAddress;
    }
    let stored: unknown = null;
    try {
      stored = JSON.parse(storage.getItem(PENDING_INVITE_KEY) ?? 'null');
    } catch {
      stored = null;
    }
    if (stored && typeof stored === 'object') {
      const { code, at } = stored as { code?: unknown; at?: unknown };
      if (
        typeof code === 'string' &&
        isInviteCode(code) &&
        typeof at === 'number' &&
        now - at >= 0 &&
        now - at < PENDING_INVITE_MAX_AGE_MS
      ) {
        return code;
      }
    }
    storage.removeItem(PENDING_INVITE_KEY);
  } catch {
    /* storage is best effort */
  }
  return null;
}
