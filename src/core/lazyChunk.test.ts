import { describe, expect, it, vi } from 'vitest';
import { lazyChunk } from './lazyChunk';

describe('lazyChunk', () => {
  it('loads once for every caller, and again after a failure', async () => {
    const load = vi
      .fn<() => Promise<string>>()
      .mockRejectedValueOnce(new Error('offline'))
      .mockResolvedValue('module');
    const chunk = lazyChunk(load);
    await expect(chunk()).rejects.toThrow('offline');
    const [first, second] = await Promise.all([chunk(), chunk()]);
    expect([first, second]).toEqual(['module', 'module']);
    await chunk();
    expect(load).toHaveBeenCalledTimes(2);
  });
});
