import { describe, expect, it } from 'vitest';
import {
  ANALYSIS_TIMEFRAMES,
  DEFAULT_SCHOOL,
  SCHOOLS,
  baseOf,
  boardKey,
  isAnalysisTimeframe,
  isJointSchool,
  isSchool,
  isValidSymbol,
  noticeTimeframeLabel,
  sameBoard,
  timeframeLabel,
} from './board';

describe('schools', () => {
  it('knows nine, in order, the first three joint, "ICT/SMC" the default', () => {
    expect(SCHOOLS).toEqual([
      'ICT/SMC',
      '裸K',
      '道氏',
      '缠论',
      '威科夫',
      '谐波形态',
      '形态学',
      '波浪理论',
      '江恩',
    ]);
    expect(SCHOOLS.filter(isJointSchool)).toEqual(['ICT/SMC', '裸K', '道氏']);
    expect(DEFAULT_SCHOOL).toBe('ICT/SMC');
  });

  it.each(['ict/smc', 'ICT', '缠论 ', '', null, 3])('%j is no school', (value) => {
    expect(isSchool(value)).toBe(false);
    expect(isJointSchool(value)).toBe(false);
  });
});

describe('analysis timeframes', () => {
  it('label the four for reports and for the notices about running analyses', () => {
    expect(
      ANALYSIS_TIMEFRAMES.map((timeframe) => [timeframeLabel(timeframe), noticeTimeframeLabel(timeframe)]),
    ).toEqual([
      ['15分钟', '15分钟'],
      ['1小时', '1小时'],
      ['4小时', '4小时'],
      ['日线', '1天'],
    ]);
  });

  it.each(['5m', '1H', '1w', '', undefined])('%j is no analysis timeframe', (value) => {
    expect(isAnalysisTimeframe(value)).toBe(false);
  });
});

describe('board key', () => {
  it.each([
    [{ symbol: 'BTCUSDT', school: 'ICT/SMC', timeframe: '1h' }, 'BTCUSDT:joint:ICT/SMC'],
    [{ symbol: 'BTCUSDT', school: '道氏', timeframe: '15m' }, 'BTCUSDT:joint:道氏'],
    [{ symbol: 'ETHUSDT', school: '缠论', timeframe: '4h' }, 'ETHUSDT:4h:缠论'],
    [{ symbol: '1000PEPEUSDT', school: '江恩', timeframe: '1d' }, '1000PEPEUSDT:1d:江恩'],
  ])('%j → %s', (board, key) => {
    expect(boardKey(board)).toBe(key);
  });

  it('does not separate a joint school by timeframe, and does the others', () => {
    const joint = { symbol: 'BTCUSDT', school: '裸K', timeframe: '1h' };
    const single = { symbol: 'BTCUSDT', school: '威科夫', timeframe: '1h' };
    expect(sameBoard(joint, { ...joint, timeframe: '4h' })).toBe(true);
    expect(sameBoard(single, { ...single, timeframe: '4h' })).toBe(false);
  });
});

describe('symbols', () => {
  it.each([
    ['BTCUSDT', true],
    ['1000PEPEUSDT', true],
    ['币安人生USDT', true],
    ['btcusdt', false],
    ['BTCUSDC', false],
    ['USDT', false],
    ['BTC-USDT', false],
    [`${'A'.repeat(28)}USDT`, true],
    [`${'A'.repeat(29)}USDT`, false],
    [42, false],
  ])('%j is a valid symbol: %s', (value, valid) => {
    expect(isValidSymbol(value)).toBe(valid);
  });

  it('takes the base by removing the trailing USDT', () => {
    expect(baseOf('BTCUSDT')).toBe('BTC');
    expect(baseOf('1000PEPEUSDT')).toBe('1000PEPE');
  });
});
