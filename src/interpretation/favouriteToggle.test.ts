import { describe, expect, it } from 'vitest';
import { FavouriteToggles } from './favouriteToggle';

// Lets every pending promise step run.
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

// A service whose answers the test releases one by one, recording the order of the calls.
function heldService() {
  const calls: string[] = [];
  const answers: Array<{ ok(): void; fail(): void }> = [];
  const send = (symbol: string, favourite: boolean) =>
    new Promise<void>((resolve, reject) => {
      calls.push(`${favourite ? 'add' : 'remove'} ${symbol}`);
      answers.push({ ok: resolve, fail: () => reject(new Error('offline')) });
    });
  const settle = async (index: number, ok: boolean) => {
    while (answers.length <= index) await Promise.resolve();
    const answer = answers[index];
    if (ok) answer?.ok();
    else answer?.fail();
  };
  return { calls, send, settle };
}

describe('favourite toggles', () => {
  it.each([
    ['a change the service takes', true, 'kept'],
    ['a change the service refuses', false, 'rolled-back'],
  ])('%s is %s', async (_case, ok, outcome) => {
    const service = heldService();
    const toggles = new FavouriteToggles(service.send);
    const result = toggles.toggle('BTCUSDT', true);
    expect(toggles.pending('BTCUSDT')).toBe(true);
    await service.settle(0, ok);
    expect(await result).toBe(outcome);
    await settled();
    expect(toggles.pending('BTCUSDT')).toBe(false);
  });

  it('sends two quick changes of one symbol in order and keeps a failed older one', async () => {
    const service = heldService();
    const toggles = new FavouriteToggles(service.send);
    const add = toggles.toggle('BTCUSDT', true);
    const remove = toggles.toggle('BTCUSDT', false);
    // The removal waits for the addition's answer.
    await settled();
    expect(service.calls).toEqual(['add BTCUSDT']);
    await service.settle(0, false);
    expect(await add).toBe('superseded');
    await service.settle(1, true);
    expect(await remove).toBe('kept');
    expect(service.calls).toEqual(['add BTCUSDT', 'remove BTCUSDT']);
  });

  it('lets other symbols run in parallel and counts changes per symbol', async () => {
    const service = heldService();
    const toggles = new FavouriteToggles(service.send);
    expect(toggles.changeOf('ETHUSDT')).toBe(0);
    void toggles.toggle('BTCUSDT', true);
    void toggles.toggle('ETHUSDT', true);
    await settled();
    expect(service.calls).toEqual(['add BTCUSDT', 'add ETHUSDT']);
    expect(toggles.changeOf('ETHUSDT')).toBeGreaterThan(toggles.changeOf('BTCUSDT'));
  });
});
