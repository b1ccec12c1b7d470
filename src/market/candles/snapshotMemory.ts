// The loader's memory of recent snapshots: least recently used out first, stale ones dropped when met.
import { isValidSnapshotKey, isFreshAt, type CandleSnapshot } from './candle';

export const MEMORY_SNAPSHOTS = 24;

export class SnapshotMemory {
  private readonly entries = new Map<string, CandleSnapshot>();

  constructor(
    private readonly now: () => number,
    private readonly capacity = MEMORY_SNAPSHOTS,
  ) {}

  // A fresh snapshot, moved to the newest place; a stale one is forgotten.
  get(key: string): CandleSnapshot | undefined {
    const snapshot = this.entries.get(key);
    if (!snapshot) return undefined;
    this.entries.delete(key);
    if (!isFreshAt(snapshot.at, this.now())) return undefined;
    this.entries.set(key, snapshot);
    return snapshot;
  }

  // Refused for an invalid key, a stale snapshot, or when a fresher one is held already.
  put(key: string, snapshot: CandleSnapshot): boolean {
    if (!isValidSnapshotKey(key) || !isFreshAt(snapshot.at, this.now())) return false;
    const held = this.get(key);
    if (held && held.at > snapshot.at) return false;
    this.entries.delete(key);
    this.entries.set(key, snapshot);
    while (this.entries.size > this.capacity) {
      const oldest = this.entries.keys().next().value as string;
      this.entries.delete(oldest);
    }
    return true;
  }

  clear(): void {
    this.entries.clear();
  }
}
