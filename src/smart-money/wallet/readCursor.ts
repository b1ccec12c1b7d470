// Marks a wallet's actions read: a cursor is sent once, compared as JSON with the last one sent;
// after a failed send it is forgotten so that the next load sends it again.
export const READ_SYNC_FAILED = '已读状态暂未同步，可再次刷新';

export class ReadCursorSender {
  private lastSent: string | null = null;

  constructor(
    private readonly send: (cursor: unknown) => Promise<unknown>,
    private readonly onFailure: (message: string) => void,
  ) {}

  // Sends the cursor when it differs from the last one sent; resolves when done.
  async offer(cursor: unknown): Promise<void> {
    if (cursor === undefined || cursor === null) return;
    const text = JSON.stringify(cursor);
    if (text === this.lastSent) return;
    this.lastSent = text;
    try {
      await this.send(cursor);
    } catch (error) {
      if (this.lastSent === text) this.lastSent = null;
      if (!(error instanceof Error && error.name === 'AbortError')) this.onFailure(READ_SYNC_FAILED);
    }
  }
}
