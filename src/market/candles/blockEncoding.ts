// How a snapshot is laid out in the local market database: a manifest per key and blocks of 128
// buckets aligned on the epoch, so a snapshot that gains a bar rewrites only its newest block.
import { copyCandle, isFreshAt, isValidSnapshotKey, MAX_LIST_ROWS, type Candle } from './candle';

export const MANIFEST_SCHEMA = 2;
export const BUCKETS_PER_BLOCK = 128;
export const MAX_BLOCKS = 10;
export const BYTES_PER_ROW = 192;
export const MANIFEST_OVERHEAD_BYTES = 4096;

export interface BlockRef {
  key: string;
  checksum: string;
}

export interface CandleManifest {
  key: string;
  schema: number;
  at: number;
  source_at: number;
  touched_at: number;
  count: number;
  bytes: number;
  blocks: BlockRef[];
}

export interface CandleBlock {
  key: string;
  rows: Candle[];
  checksum: string;
  written_at: number;
}

export interface BlockRows {
  key: string;
  rows: Candle[];
}

export function blockNumber(time: number, intervalSeconds: number): number {
  return Math.floor(time / (intervalSeconds * BUCKETS_PER_BLOCK));
}

export function blockKeyPrefix(snapshotKey: string): string {
  return `${snapshotKey}|`;
}

// Rows grouped into their blocks in ascending time order (the rows are ascending already).
export function groupIntoBlocks(
  snapshotKey: string,
  rows: readonly Candle[],
  intervalSeconds: number,
): BlockRows[] {
  const blocks: BlockRows[] = [];
  let current: BlockRows | undefined;
  for (const row of rows) {
    const key = `${blockKeyPrefix(snapshotKey)}${blockNumber(row.time, intervalSeconds)}`;
    if (current?.key !== key) {
      current = { key, rows: [] };
      blocks.push(current);
    }
    current.rows.push(copyCandle(row));
  }
  return blocks;
}

// JSON writes every number in its shortest round-trip form, and copyCandle fixes the key order.
export function checksumText(rows: readonly Candle[]): string {
  return JSON.stringify(rows.map(copyCandle));
}

// The UTF-8 bytes of a text. A checksum text is plain ASCII (digits, signs, the six keys), and
// copying its character codes costs the web view about half of what TextEncoder does; any other
// character hands the whole text to TextEncoder.
export function utf8Bytes(text: string): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(text.length);
  for (let index = 0; index < text.length; index += 1) {
    const code = text.charCodeAt(index);
    if (code > 0x7f) return new TextEncoder().encode(text);
    bytes[index] = code;
  }
  return bytes;
}

const HEX_PAIRS = Array.from({ length: 256 }, (_, byte) => byte.toString(16).padStart(2, '0'));

function hex(buffer: ArrayBuffer): string {
  let text = '';
  for (const byte of new Uint8Array(buffer)) text += HEX_PAIRS[byte] as string;
  return text;
}

// SHA-256 of a checksum text as 64 lower-case hex digits; null where the digest is unavailable.
// WebCrypto hashes off the script thread, so a reader can check and freeze rows meanwhile.
export async function digestHex(text: string): Promise<string | null> {
  const subtle = globalThis.crypto?.subtle;
  if (!subtle) return null;
  try {
    return hex(await subtle.digest('SHA-256', utf8Bytes(text)));
  } catch {
    return null;
  }
}

export function blockChecksum(rows: readonly Candle[]): Promise<string | null> {
  return digestHex(checksumText(rows));
}

const CHECKSUM = /^[0-9a-f]{64}$/;

export function manifestBytes(count: number): number {
  return count * BYTES_PER_ROW + MANIFEST_OVERHEAD_BYTES;
}

export function isValidManifest(value: unknown, key: string, now: number): value is CandleManifest {
  if (!isValidSnapshotKey(key) || value === null || typeof value !== 'object') return false;
  const manifest = value as Partial<Record<keyof CandleManifest, unknown>>;
  if (manifest.schema !== MANIFEST_SCHEMA || manifest.key !== key || !isFreshAt(manifest.at, now))
    return false;
  const { blocks, count } = manifest;
  if (!Array.isArray(blocks) || blocks.length < 1 || blocks.length > MAX_BLOCKS) return false;
  const seen = new Set<string>();
  for (const block of blocks as unknown[]) {
    if (block === null || typeof block !== 'object') return false;
    const { key: blockKey, checksum } = block as { key?: unknown; checksum?: unknown };
    if (typeof blockKey !== 'string' || !blockKey.startsWith(blockKeyPrefix(key)) || seen.has(blockKey))
      return false;
    if (typeof checksum !== 'string' || !CHECKSUM.test(checksum)) return false;
    seen.add(blockKey);
  }
  return typeof count === 'number' && Number.isInteger(count) && count >= 1 && count <= MAX_LIST_ROWS;
}
