import { describe, expect, it } from 'vitest';
import { validateResult } from './resultValidation';

const valid = {
  analysis: { bias: '看多' },
  packet: { symbol: 'BTCUSDT', reference_price: 64_000.5 },
  history_id: 12,
  analyzed_at: '2030-01-01T08:00:00+08:00',
};
const withPacket = (fields: Record<string, unknown>) => ({
  ...valid,
  packet: { ...valid.packet, ...fields },
});

describe('validateResult', () => {
  it('lets a valid analyze or ask result through unchanged', () => {
    expect(validateResult('analyze', { ...valid, cached: true, extra: 1 })).toEqual({
      ...valid,
      cached: true,
      extra: 1,
    });
    expect(validateResult('ask', { answer: '  要点  ' })).toEqual({ answer: '  要点  ' });
    expect(validateResult('ask', { answer: 'x'.repeat(1_000_000) })).toBeTruthy();
  });

  it.each([
    ['history_id 0', 'analyze', { ...valid, history_id: 0 }],
    ['a negative history_id', 'analyze', { ...valid, history_id: -3 }],
    ['a fractional history_id', 'analyze', { ...valid, history_id: 1.5 }],
    ['an unsafe history_id', 'analyze', { ...valid, history_id: 2 ** 53 }],
    ['a history_id as text', 'analyze', { ...valid, history_id: '12' }],
    ['a lower-case symbol', 'analyze', withPacket({ symbol: 'btcusdt' })],
    ['no symbol', 'analyze', withPacket({ symbol: undefined })],
    ['a zero reference price', 'analyze', withPacket({ reference_price: 0 })],
    ['an infinite reference price', 'analyze', withPacket({ reference_price: Infinity })],
    ['a reference price as text', 'analyze', withPacket({ reference_price: '64000' })],
    ['an unreadable analysis time', 'analyze', { ...valid, analyzed_at: 'yesterday' }],
    ['an analysis time as a number', 'analyze', { ...valid, analyzed_at: 1_900_000_000 }],
    ['an analysis list', 'analyze', { ...valid, analysis: [] }],
    ['a packet list', 'analyze', { ...valid, packet: [valid.packet] }],
    ['no analysis', 'analyze', { ...valid, analysis: null }],
    ['nothing', 'analyze', null],
    ['an answer of whitespace only', 'ask', { answer: ' \n\t ' }],
    ['an empty answer', 'ask', { answer: '' }],
    ['an answer over 1,000,000 characters', 'ask', { answer: 'x'.repeat(1_000_001) }],
    ['an answer that is no text', 'ask', { answer: 42 }],
  ] as const)('rejects %s', (_name, kind, result) => {
    expect(() => validateResult(kind, result)).toThrow(
      expect.objectContaining({
        message: '结果暂时无法读取，可到记录中查看或重试读取。',
        status: 502,
        code: 'SERVICE_RESULT_INVALID',
      }),
    );
  });
});
