import { describe, expect, it } from 'vitest';
import { pointMatches, ReturnStack, RETURN_STACK_LIMIT, type ReturnPoint } from './returnStack';

const point = (symbol: string, fields: Partial<ReturnPoint> = {}): ReturnPoint => ({
  tab: 'coin',
  symbol,
  scroll: 0,
  wallet: null,
  detailOrigin: 'home',
  coinContext: undefined,
  smartContext: undefined,
  ...fields,
});

describe('ReturnStack', () => {
  it('pops the newest point first', () => {
    const stack = new ReturnStack();
    stack.push(point('AUSDT'));
    stack.push(point('BUSDT'));
    expect(stack.pop()?.symbol).toBe('BUSDT');
    expect(stack.pop()?.symbol).toBe('AUSDT');
    expect(stack.pop()).toBeUndefined();
  });

  it('drops the oldest point when a sixteenth is pushed', () => {
    const stack = new ReturnStack();
    for (let i = 1; i <= RETURN_STACK_LIMIT + 1; i += 1) stack.push(point(`C${i}USDT`));
    expect(stack.size).toBe(15);
    const symbols: string[] = [];
    for (let p = stack.pop(); p; p = stack.pop()) symbols.push(p.symbol);
    expect(symbols.at(-1)).toBe('C2USDT');
    expect(symbols[0]).toBe('C16USDT');
  });

  it('forgets everything on clear', () => {
    const stack = new ReturnStack();
    stack.push(point('AUSDT'));
    stack.clear();
    expect(stack.peek()).toBeUndefined();
  });
});

describe('pointMatches', () => {
  const walletA = { platform: 'hyperliquid', address: '0xa' };
  const cases: Array<[string, ReturnPoint, Parameters<typeof pointMatches>[1], boolean]> = [
    ['same tab', point('', { tab: 'smart' }), { tab: 'smart' }, true],
    ['other tab', point('', { tab: 'smart' }), { tab: 'home' }, false],
    ['same coin', point('ETHUSDT'), { tab: 'coin', symbol: 'ETHUSDT' }, true],
    ['other coin', point('ETHUSDT'), { tab: 'coin', symbol: 'BTCUSDT' }, false],
    [
      'same wallet',
      point('', { tab: 'wallet', wallet: walletA }),
      { tab: 'wallet', wallet: { ...walletA } },
      true,
    ],
    [
      'wallet on another platform',
      point('', { tab: 'wallet', wallet: walletA }),
      { tab: 'wallet', wallet: { ...walletA, platform: 'lighter' } },
      false,
    ],
  ];
  it.each(cases)('%s', (_name, saved, route, expected) => {
    expect(pointMatches(saved, route)).toBe(expected);
  });
});
