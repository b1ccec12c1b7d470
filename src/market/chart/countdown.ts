// Time left in the newest bar, shown beside the current-price marker.
import { bucketStart, intervalSeconds } from '../../core/candles/intervals';

export function countdownText(nowMs: number, interval: string): string {
  const now = nowMs / 1000;
  const left = Math.max(0, Math.floor(bucketStart(now, interval) + intervalSeconds(interval) - now));
  const h = Math.floor(left / 3600);
  const m = Math.floor((left % 3600) / 60);
  const s = left % 60;
  const pad = (n: number) => String(n).padStart(2, '0');
  return h > 0 ? `${h}:${pad(m)}:${pad(s)}` : `${pad(m)}:${pad(s)}`;
}
