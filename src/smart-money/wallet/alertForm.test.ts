import { describe, expect, it } from 'vitest';
import { INVALID_AMOUNT, NO_KIND, SaveTickets, checkAlertForm, formFromSettings } from './alertForm';

const ALL = ['open', 'add', 'reduce', 'close'];

describe('formFromSettings', () => {
  it.each([
    ['no settings: the defaults', undefined, { amount: '10000', inApp: true, kinds: ALL }],
    ['empty settings', {}, { amount: '10000', inApp: true, kinds: ALL }],
    [
      'stored settings, kinds in order',
      { min_amount_usd: 5000, in_app_enabled: false, notify_kinds: ['close', 'add'] },
      { amount: '5000', inApp: false, kinds: ['add', 'close'] },
    ],
    [
      'only an explicit false turns alerts off; junk falls back',
      { min_amount_usd: -3, in_app_enabled: 0, notify_kinds: ['hold'] },
      { amount: '10000', inApp: true, kinds: ALL },
    ],
  ])('%s', (_name, settings, expected) => {
    expect(formFromSettings(settings)).toEqual(expected);
  });
});

describe('checkAlertForm', () => {
  it.each([
    ['', ALL, INVALID_AMOUNT],
    ['  ', ALL, INVALID_AMOUNT],
    ['-1', ALL, INVALID_AMOUNT],
    ['abc', ALL, INVALID_AMOUNT],
    ['1e12', ALL, null],
    ['1000000000001', ALL, INVALID_AMOUNT],
    ['0', ALL, null],
    ['5000', [], NO_KIND],
    ['5000', ['hold'], NO_KIND],
  ])('amount %j with kinds %j', (amount, kinds, error) => {
    const result = checkAlertForm({ amount, inApp: true, kinds });
    if (error) expect(result).toEqual({ error });
    else expect(result).toHaveProperty('patch');
  });

  it('saves the kinds in their fixed order with the number typed', () => {
    expect(checkAlertForm({ amount: ' 5000 ', inApp: false, kinds: ['close', 'open'] })).toEqual({
      patch: { min_amount_usd: 5000, in_app_enabled: false, notify_kinds: ['open', 'close'] },
    });
  });
});

describe('SaveTickets', () => {
  it('ignores a save answered after a newer save or after closing', () => {
    const tickets = new SaveTickets();
    const first = tickets.take();
    const second = tickets.take();
    expect(tickets.isCurrent(first)).toBe(false);
    expect(tickets.isCurrent(second)).toBe(true);
    tickets.invalidate();
    expect(tickets.isCurrent(second)).toBe(false);
  });
});
