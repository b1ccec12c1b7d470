import { describe, expect, it } from 'vitest';
import { restoreFollow, type FollowWrites } from './followUndo';

function recorder(addAnswer: unknown = { id: 77 }) {
  const calls: unknown[][] = [];
  const client: FollowWrites = {
    addSub: (...args) => {
      calls.push(['addSub', ...args]);
      return Promise.resolve(addAnswer as never);
    },
    patchSub: (...args) => {
      calls.push(['patchSub', ...args]);
      return Promise.resolve({});
    },
  };
  return { calls, client };
}

describe('restoreFollow', () => {
  it.each([
    [
      'the old settings',
      { min_amount_usd: 5000, in_app_enabled: false, notify_kinds: ['close', 'open'] },
      5000,
      { in_app_enabled: false, notify_kinds: ['open', 'close'] },
    ],
    [
      'defaults when none were held',
      {},
      10_000,
      { in_app_enabled: true, notify_kinds: ['open', 'add', 'reduce', 'close'] },
    ],
    [
      'defaults for unreadable values',
      { min_amount_usd: -5, in_app_enabled: 'no', notify_kinds: ['hold'] },
      10_000,
      { in_app_enabled: true, notify_kinds: ['open', 'add', 'reduce', 'close'] },
    ],
    [
      'a zero minimum is kept',
      { min_amount_usd: 0 },
      0,
      { in_app_enabled: true, notify_kinds: ['open', 'add', 'reduce', 'close'] },
    ],
  ])(
    'follows again with %s, then restores the alerts on the new follow',
    async (_name, settings, amount, patch) => {
      const { calls, client } = recorder();
      await restoreFollow(client, { address: '0xabc', platform: 'gmx', settings });
      expect(calls).toEqual([
        ['addSub', '0xabc', amount, 'gmx'],
        ['patchSub', 77, patch],
      ]);
    },
  );

  it('fails without patching when the new follow has no id', async () => {
    const { calls, client } = recorder({});
    await expect(
      restoreFollow(client, { address: '0xabc', platform: 'gmx', settings: {} }),
    ).rejects.toThrow();
    expect(calls).toHaveLength(1);
  });
});
