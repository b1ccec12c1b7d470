// Reads a service answer: one JSON document, or a newline-delimited JSON stream of progress,
// partial-answer and result records.

export interface ProgressRecord {
  type: 'progress';
  phase: string;
  timeframe?: string;
  [key: string]: unknown;
}

export interface DeltaUpdate {
  text: string;
  replace: true;
}

export interface StreamCallbacks {
  onProgress?: (record: ProgressRecord) => void;
  onDelta?: (update: DeltaUpdate) => void;
}

export const MAX_STREAM_BUFFER = 4_000_000;
export const MAX_DELTA_TEXT = 100_000;

export class UnreadableBodyError extends Error {
  constructor(reason: string) {
    super(reason);
    this.name = 'UnreadableBodyError';
  }
}

export function isNdjson(response: Response): boolean {
  return (response.headers.get('content-type') ?? '').toLowerCase().includes('application/x-ndjson');
}

const NO_RESULT = Symbol('no result');
type LineOutcome = unknown | typeof NO_RESULT;

function handleLine(line: string, callbacks: StreamCallbacks): LineOutcome {
  if (line.trim() === '') return NO_RESULT;
  let record: unknown;
  try {
    record = JSON.parse(line);
  } catch {
    throw new UnreadableBodyError('unparsable stream record');
  }
  if (record === null || typeof record !== 'object' || Array.isArray(record)) {
    throw new UnreadableBodyError('stream record is not an object');
  }
  const typed = record as Record<string, unknown>;
  switch (typed.type) {
    case 'progress':
      callbacks.onProgress?.(typed as ProgressRecord);
      return NO_RESULT;
    case 'answer_delta':
      if (typeof typed.text === 'string' && typed.text.length <= MAX_DELTA_TEXT) {
        callbacks.onDelta?.({ text: typed.text, replace: true });
      }
      return NO_RESULT;
    case 'result':
      return typed.data;
    default:
      return NO_RESULT;
  }
}

async function readStream(body: ReadableStream<Uint8Array>, callbacks: StreamCallbacks): Promise<unknown> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let buffer = '';
  try {
    for (;;) {
      const { value, done } = await reader.read();
      buffer += done ? decoder.decode() : decoder.decode(value, { stream: true });
      let newline = buffer.indexOf('\n');
      while (newline >= 0) {
        const outcome = handleLine(buffer.slice(0, newline), callbacks);
        buffer = buffer.slice(newline + 1);
        if (outcome !== NO_RESULT) {
          void reader.cancel().catch(() => {});
          return outcome;
        }
        newline = buffer.indexOf('\n');
      }
      if (buffer.length > MAX_STREAM_BUFFER) throw new UnreadableBodyError('stream line too long');
      if (done) break;
    }
  } catch (error) {
    void reader.cancel().catch(() => {});
    throw error;
  }
  const last = handleLine(buffer, callbacks);
  if (last !== NO_RESULT) return last;
  throw new UnreadableBodyError('stream ended without a result');
}

function readWholeStream(text: string, callbacks: StreamCallbacks): unknown {
  for (const line of text.split('\n')) {
    const outcome = handleLine(line, callbacks);
    if (outcome !== NO_RESULT) return outcome;
  }
  throw new UnreadableBodyError('stream ended without a result');
}

// Fails (UnreadableBodyError, or the transport's own error) when the body cannot be read.
export async function readServiceBody(response: Response, callbacks: StreamCallbacks = {}): Promise<unknown> {
  if (!isNdjson(response)) {
    const text = await response.text();
    try {
      return JSON.parse(text) as unknown;
    } catch {
      throw new UnreadableBodyError('unparsable JSON body');
    }
  }
  if (response.body && typeof response.body.getReader === 'function') {
    return readStream(response.body, callbacks);
  }
  return readWholeStream(await response.text(), callbacks);
}
