import { describe, expect, it, vi } from 'vitest';
import { READ_SYNC_FAILED, ReadCursorSender } from './readCursor';

describe('ReadCursorSender', () => {
  it('sends a cursor once, a new one again, and nothing for a missing one', async () => {
    const send = vi.fn(() => Promise.resolve({ ok: true }));
    const sender = new ReadCursorSender(send, vi.fn());
    await sender.offer({ wallet_id: 1, action_id: 10 });
    await sender.offer({ wallet_id: 1, action_id: 10 });
    await sender.offer(null);
    await sender.offer({ wallet_id: 1, action_id: 11 });
    expect(send.mock.calls).toEqual([[{ wallet_id: 1, action_id: 10 }], [{ wallet_id: 1, action_id: 11 }]]);
  });

  it('after a failed send tells the user and sends the same cursor on the next load', async () => {
    const send = vi.fn().mockRejectedValueOnce(new Error('503')).mockResolvedValue({ ok: true });
    const failed = vi.fn();
    const sender = new ReadCursorSender(send, failed);
    const cursor = { wallet_id: 2, action_id: 5 };
    await sender.offer(cursor);
    expect(failed).toHaveBeenCalledWith(READ_SYNC_FAILED);
    await sender.offer({ ...cursor });
    await sender.offer(cursor);
    expect(send).toHaveBeenCalledTimes(2);
    expect(failed).toHaveBeenCalledTimes(1);
  });
});
