import { describe, expect, it } from 'vitest';
import { DEFAULT_VIEW, ViewMemory, viewKey } from './viewMemory';

describe('ViewMemory', () => {
  it('restores what was saved and defaults for unknown wallets', () => {
    const memory = new ViewMemory();
    const key = viewKey('hyperliquid', '0xabc');
    memory.save(key, { days: 90, tab: 'actions', story: 2, all: true });
    expect(memory.restore(key)).toEqual({ days: 90, tab: 'actions', story: 2, all: true });
    expect(memory.restore(viewKey('gmx', '0xabc'))).toEqual(DEFAULT_VIEW);
  });

  it('keeps 90 only when stored as 90 and repairs odd values', () => {
    const memory = new ViewMemory();
    memory.save('a', {
      days: 45 as 30,
      tab: 'chart' as 'positions',
      story: -1,
      all: 'yes' as unknown as boolean,
    });
    expect(memory.restore('a')).toEqual(DEFAULT_VIEW);
  });

  it('drops the least recently saved wallet beyond the limit', () => {
    const memory = new ViewMemory(24);
    for (let i = 0; i < 24; i += 1) memory.save(`w${i}`, { ...DEFAULT_VIEW, story: i });
    memory.save('w0', { ...DEFAULT_VIEW, story: 100 }); // saved again: now the newest
    memory.save('w24', { ...DEFAULT_VIEW, story: 24 });
    expect(memory.restore('w1')).toEqual(DEFAULT_VIEW);
    expect(memory.restore('w0').story).toBe(100);
    expect(memory.restore('w2').story).toBe(2);
    expect(memory.restore('w24').story).toBe(24);
  });
});
