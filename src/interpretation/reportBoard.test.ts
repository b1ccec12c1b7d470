import { describe, expect, it } from 'vitest';
import type { Board } from './board';
import type { Packet } from './interpretationTypes';
import { reportIdentity, resolveReportBoard } from './reportBoard';

const requested = (school: string, timeframe = '1h'): Board => ({ symbol: 'BTCUSDT', school, timeframe });
const packet = (fields: Packet) => ({ packet: { symbol: 'BTCUSDT', reference_price: 1, ...fields } });

describe('resolveReportBoard', () => {
  it.each([
    [
      'a joint multi-period report stays on the requested timeframe',
      requested('ICT/SMC'),
      { school: 'ICT/SMC', timeframe: '4h', analysis_scope: 'multi_timeframe' },
      '1h',
    ],
    [
      'another school moves to the analysed timeframe',
      requested('缠论'),
      { school: '缠论', timeframe: '4h', analysis_scope: 'multi_timeframe' },
      '4h',
    ],
    ['a joint single-period report moves too', requested('裸K'), { school: '裸K', timeframe: '4h' }, '4h'],
    [
      'a packet without timeframe keeps the requested one',
      requested('威科夫', '15m'),
      { school: '威科夫' },
      '15m',
    ],
  ])('%s', (_name, board, fields, timeframe) => {
    expect(resolveReportBoard(board, packet(fields))).toEqual({ ...board, timeframe });
  });

  it.each([
    ['names no analysis timeframe', requested('缠论'), { timeframe: '2h' }],
    ['names another symbol', requested('缠论'), { symbol: 'ETHUSDT' }],
    ['names another school', requested('缠论'), { school: '道氏' }],
    ['names no timeframe for a request without one', requested('缠论', '3m'), {}],
  ])('fails when the report %s', (_name, board, fields) => {
    expect(() => resolveReportBoard(board, packet(fields))).toThrow('报告与当前盘面不一致，请重试');
  });
});

describe('reportIdentity', () => {
  const fallback: Board = { symbol: 'SOLUSDT', school: 'ICT/SMC', timeframe: '1h' };

  it.each([
    [
      'the packet first',
      { symbol: 'BTCUSDT', school: '缠论', timeframe: '4h' },
      { symbol: 'ETHUSDT', school: '江恩', current_plan: { timeframe: '1d' } },
      { symbol: 'BTCUSDT', school: '缠论', timeframe: '4h' },
    ],
    [
      'then the analysis and its current plan',
      {},
      {
        symbol: 'ETHUSDT',
        school: '江恩',
        current_plan: { timeframe: '1d' },
        execution_plan: { timeframe: '15m' },
      },
      { symbol: 'ETHUSDT', school: '江恩', timeframe: '1d' },
    ],
    [
      'then the execution plan',
      { symbol: 'BTCUSDT' },
      { execution_plan: { timeframe: '15m' } },
      { symbol: 'BTCUSDT', school: 'ICT/SMC', timeframe: '15m' },
    ],
    [
      'blank and foreign members count as absent',
      { symbol: ' ', school: 3, timeframe: null },
      { current_plan: 'x' },
      fallback,
    ],
    ['nothing stored: the fallback', null, undefined, fallback],
  ])('%s', (_name, storedPacket, analysis, board) => {
    expect(reportIdentity(storedPacket, analysis, fallback)).toEqual(board);
  });
});
