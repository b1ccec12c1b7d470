import { beforeEach, describe, expect, it } from 'vitest';
import {
  PENDING_INVITE_KEY,
  codeTimeText,
  isEmail,
  maskEmail,
  pendingInvite,
  resendWaitAfterRateLimit,
  resendWaitOfChallenge,
} from './signInRules';

describe('form rules', () => {
  it.each([
    ['a@b.cn', true],
    ['first.last@mail.example.com', true],
    ['用户@例子.中国', true],
    ['a@b', false],
    ['@b.cn', false],
    ['a b@c.cn', false],
    ['a@b@c.cn', false],
    ['a@.cn', false],
    ['', false],
  ])('%s is an e-mail: %s', (text, expected) => {
    expect(isEmail(text)).toBe(expected);
  });

  it.each([
    ['demo@riduda.local', 'de***@riduda.local'],
    ['a@b.cn', 'a***@b.cn'],
  ])('masks %s', (email, masked) => {
    expect(maskEmail(email)).toBe(masked);
  });

  it.each([
    [300_000, '验证码剩余 5:00'],
    [61_000, '验证码剩余 1:01'],
    [500, '验证码剩余 0:01'],
    [0, '验证码可能已过期，请重新获取；最终以服务器验证为准。'],
  ])('code time %s ms', (remaining, text) => {
    expect(codeTimeText(remaining)).toBe(text);
  });

  it.each([
    [120, 120],
    [0, 60],
    [undefined, 60],
    [Number.NaN, 60],
    [0.2, 1],
  ])('after a 429 with retryAfter %s the resend waits %s s', (retryAfter, seconds) => {
    expect(resendWaitAfterRateLimit(retryAfter)).toBe(seconds);
  });

  it.each([
    [0, 60],
    [undefined, 60],
    [30, 30],
  ])('a challenge with resend_after %s allows a resend after %s s', (resendAfter, seconds) => {
    expect(resendWaitOfChallenge(resendAfter)).toBe(seconds);
  });
});

describe('pending invitation', () => {
  const now = 1_700_000_000_000;
  beforeEach(() => localStorage.clear());

  it.each([
    ['qvabcdefgh', 'QVABCDEFGH'],
    [' QV23456789 ', 'QV23456789'],
    ['QVABCDEFGI', null],
    ['QVABCDEFGO', null],
    ['QVABCDEFG0', null],
    ['QVABCDEFG1', null],
    ['QVABCDEFGHJ', null],
  ])('ref %s gives %s', (ref, expected) => {
    expect(pendingInvite(ref, localStorage, now)).toBe(expected);
    expect(localStorage.getItem(PENDING_INVITE_KEY) !== null).toBe(expected !== null);
  });

  it('keeps a stored invitation for 30 days and drops it after', () => {
    pendingInvite('QVABCDEFGH', localStorage, now);
    expect(pendingInvite(null, localStorage, now + 29 * 86_400_000)).toBe('QVABCDEFGH');
    expect(pendingInvite(null, localStorage, now + 30 * 86_400_000)).toBeNull();
    expect(localStorage.getItem(PENDING_INVITE_KEY)).toBeNull();
  });

  it('removes a malformed record', () => {
    localStorage.setItem(PENDING_INVITE_KEY, '{"code":');
    expect(pendingInvite(null, localStorage, now)).toBeNull();
    expect(localStorage.getItem(PENDING_INVITE_KEY)).toBeNull();
  });
});
