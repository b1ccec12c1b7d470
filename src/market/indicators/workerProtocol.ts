// The messages between the screen and the indicator worker, and the worker's side of them: one
// engine per context key, rebuilt by a full request and brought forward by incremental ones.
import type { Candle } from '../candles/candle';
import { copyCache, listLines, mapLines, type CacheName, type IndicatorCache } from './indicatorCache';
import { isMainOverlay, isSubPane, type MainOverlay, type SubPane } from './indicatorChoice';
import { IndicatorEngine } from './indicatorEngine';
import { PARAM_FIELDS, type IndicatorParams } from './indicatorParams';

export const WORKER_PROTOCOL = 1;
export const WORKER_NAME = 'qv-public-indicators';
export const MAX_WORKER_ROWS = 6000;
export const MAX_KEY_LENGTH = 2048;

export const INVALID_REQUEST = 'Invalid indicator request';
export const RESET_REQUIRED = 'Indicator context requires reset';
export const INVALID_SETTINGS = 'Invalid indicator settings';

export interface IndicatorRequest {
  protocol: number;
  id: number;
  key: string;
  from: number;
  incremental: boolean;
  rows: Candle[];
  params?: IndicatorParams;
  main?: MainOverlay | null;
  sub?: SubPane[];
}

export interface ReadyReply {
  type: 'ready';
  protocol: number;
}

export interface ResultReply {
  type: 'result';
  protocol: number;
  id: number;
  key: string;
  from: number;
  count: number;
  first: number;
  last: number;
  incremental: boolean;
  cache: IndicatorCache;
}

export interface FailureReply {
  type: 'failure';
  protocol: number;
  id: unknown;
  key: unknown;
}

export type WorkerReply = ReadyReply | ResultReply | FailureReply;

// The buffers a reply can hand over instead of copying: its lines belong to the reply alone.
export function replyTransfer(reply: WorkerReply): ArrayBuffer[] {
  return reply.type === 'result' ? listLines(reply.cache).map((line) => line.buffer as ArrayBuffer) : [];
}

// The outputs a choice produces, to check a reply against.
export function outputNames(main: MainOverlay | null, sub: readonly SubPane[]): Set<CacheName> {
  const names = new Set<CacheName>();
  if (main === 'MA') names.add('ma');
  if (main === 'EMA') names.add('em');
  if (main === 'BOLL') names.add('b');
  const bySub: Record<SubPane, CacheName> = {
    VOL: 'vma',
    RSI: 'rs',
    MACD: 'm',
    KDJ: 'kj',
    WR: 'w',
    CCI: 'cc',
    ATR: 'atr',
    OBV: 'obv',
    MFI: 'mfi',
    ROC: 'roc',
  };
  for (const name of sub) names.add(bySub[name]);
  return names;
}

const CANDLE_FIELDS = ['time', 'open', 'high', 'low', 'close', 'volume'] as const;

// 1 to 6000 rows of six finite fields in strictly rising time.
export function isWorkerRowList(rows: unknown): rows is Candle[] {
  if (!Array.isArray(rows) || rows.length < 1 || rows.length > MAX_WORKER_ROWS) return false;
  let previous = -Infinity;
  for (const row of rows as unknown[]) {
    if (row === null || typeof row !== 'object') return false;
    const record = row as Record<string, unknown>;
    if (
      !CANDLE_FIELDS.every((field) => typeof record[field] === 'number' && Number.isFinite(record[field]))
    ) {
      return false;
    }
    if ((record.time as number) <= previous) return false;
    previous = record.time as number;
  }
  return true;
}

function isParams(value: unknown): value is IndicatorParams {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const record = value as Record<string, unknown>;
  return PARAM_FIELDS.every(({ key, defaults }) => {
    const numbers = record[key];
    return (
      Array.isArray(numbers) &&
      numbers.length === defaults.length &&
      numbers.every((number: unknown) => typeof number === 'number' && Number.isFinite(number) && number > 0)
    );
  });
}

const isSafeId = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 1;

class RequestError extends Error {}

export class IndicatorWorkerHost {
  private engine: IndicatorEngine | null = null;
  private key: string | null = null;

  handle(message: unknown): ResultReply | FailureReply {
    const record =
      message !== null && typeof message === 'object' ? (message as Record<string, unknown>) : {};
    try {
      return this.compute(record);
    } catch {
      // A half-applied update must not be built on: the next request starts afresh.
      this.engine = null;
      this.key = null;
      return { type: 'failure', protocol: WORKER_PROTOCOL, id: record.id, key: record.key };
    }
  }

  private compute(request: Record<string, unknown>): ResultReply {
    const { protocol, id, key, from, rows } = request;
    if (
      protocol !== WORKER_PROTOCOL ||
      !isSafeId(id) ||
      typeof key !== 'string' ||
      key.length > MAX_KEY_LENGTH ||
      !isWorkerRowList(rows)
    ) {
      throw new RequestError(INVALID_REQUEST);
    }
    const incremental = request.incremental === true;
    let cache: IndicatorCache;
    let start = 0;
    if (incremental) {
      const engine = this.engine;
      const held = engine?.rowCount ?? 0;
      if (
        !engine ||
        this.key !== key ||
        from !== held - 1 ||
        rows[0]?.time !== engine.timeAt(held - 1) ||
        held - 1 + rows.length > MAX_WORKER_ROWS
      ) {
        throw new RequestError(RESET_REQUIRED);
      }
      start = held - 1;
      // The first sent row is the held newest one, possibly changed; the rest are new.
      engine.replace(rows[0] as Candle);
      for (let index = 1; index < rows.length; index += 1) engine.append(rows[index] as Candle);
      cache = mapLines(engine.cache, (line) => line.slice(start));
    } else {
      const { params, main, sub } = request;
      const knownMain = main === null || isMainOverlay(main);
      if (!isParams(params) || !knownMain || !Array.isArray(sub) || !sub.every(isSubPane)) {
        throw new RequestError(INVALID_SETTINGS);
      }
      this.engine = null;
      this.key = null;
      const engine = new IndicatorEngine(params, main as MainOverlay | null, sub as SubPane[]);
      // Lines of their own: the engine's are views of larger buffers it keeps writing to.
      cache = copyCache(engine.reset(rows));
      this.engine = engine;
      this.key = key;
    }
    const engine = this.engine;
    const count = engine?.rowCount ?? 0;
    return {
      type: 'result',
      protocol: WORKER_PROTOCOL,
      id,
      key,
      from: start,
      count,
      first: engine?.timeAt(0) as number,
      last: engine?.timeAt(count - 1) as number,
      incremental,
      cache,
    };
  }
}
