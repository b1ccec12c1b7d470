// Timed values: small JSON values in local storage stamped with the time they were written, read
// back only while younger than the age the reader accepts.
import { isPlainRecord, readJson, warnStorage, writeText } from './localStore';

interface TimedRecord {
  ts: number;
  data: unknown;
}

function isTimedRecord(value: unknown): value is TimedRecord {
  return isPlainRecord(value) && typeof value.ts === 'number' && Number.isFinite(value.ts) && 'data' in value;
}

// The value under key when it was written less than maxAge ms ago. A stamp in the future (another
// clock, or a hand-made value) would otherwise keep a value alive for ever, so it counts as absent.
export function readTimed<T = unknown>(key: string, maxAge: number): T | undefined {
  return readTimedRecord<T>(key, maxAge)?.data;
}

// The same, with the time the value was written.
export function readTimedRecord<T = unknown>(
  key: string,
  maxAge: number,
): { ts: number; data: T } | undefined {
  const record = readJson(key);
  if (!isTimedRecord(record)) return undefined;
  const age = Date.now() - record.ts;
  if (age < 0 || !(age < maxAge)) return undefined;
  return { ts: record.ts, data: record.data as T };
}

// Stores value under key stamped with now; answers whether it was stored.
export function writeTimed(key: string, value: unknown): boolean {
  let text: string;
  try {
    text = JSON.stringify({ ts: Date.now(), data: value });
  } catch (error) {
    warnStorage(error);
    return false;
  }
  return writeText(key, text);
}
