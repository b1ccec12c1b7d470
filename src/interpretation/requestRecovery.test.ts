import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RequestOptions } from '../core/api/serviceClient';
import { ServiceError } from '../core/api/serviceError';
import { CONTRACT_PATH } from './clientContract';
import { ANALYZE_PATH, InterpretationClient } from './interpretationClient';
import type { AnalyzeRequest } from './interpretationTypes';
import { pollDelay } from './requestRecovery';

// An event target that knows how many listeners are still attached.
class CountingTarget extends EventTarget {
  private readonly attached = new Set<string>();
  private readonly ids = new WeakMap<object, number>();
  private next = 0;

  private keyOf(type: string, listener: EventListenerOrEventListenerObject | null): string {
    if (!listener) return type;
    if (!this.ids.has(listener)) this.ids.set(listener, (this.next += 1));
    return `${type}#${this.ids.get(listener)}`;
  }

  override addEventListener(type: string, listener: EventListenerOrEventListenerObject | null): void {
    this.attached.add(this.keyOf(type, listener));
    super.addEventListener(type, listener);
  }

  override removeEventListener(type: string, listener: EventListenerOrEventListenerObject | null): void {
    this.attached.delete(this.keyOf(type, listener));
    super.removeEventListener(type, listener);
  }

  get listenerCount(): number {
    return this.attached.size;
  }
}

class FakeDocument extends CountingTarget {
  visibilityState: DocumentVisibilityState = 'visible';
}

const T0 = Date.UTC(2030, 0, 1);
const REQUEST_ID = '3f1c2a9e-5b7d-4e8f-9a0b-1c2d3e4f5a6b';
const BODY: AnalyzeRequest = {
  symbol: 'BTCUSDT',
  force: false,
  school: '缠论',
  timeframe: '4h',
  progress: true,
  auto_timeframe: true,
  request_id: REQUEST_ID,
};
const CONTRACT = {
  schema: 1,
  protocol_min: 1,
  protocol_max: 1,
  contracts: { public_market: 1, owned_history: 1, issued_report: 1, request_receipt: 1 },
};

function analyzeResult(historyId: number, symbol = 'BTCUSDT') {
  return {
    analysis: { bias: '看多' },
    packet: { symbol, reference_price: 64_000 },
    history_id: historyId,
    analyzed_at: '2030-01-01T00:00:00Z',
    cached: false,
  };
}
const STREAMED = analyzeResult(7);
const STORED = analyzeResult(8);

const later = (ms: number, value: unknown) => new Promise((resolve) => setTimeout(() => resolve(value), ms));
const timedOut = () => new ServiceError('请求超时，请重试');
const brokenStream = () => new ServiceError('服务器返回异常，请稍后重试');
const refused = () => new TypeError('Connection refused');
const status = (code: number) => new ServiceError(`HTTP ${code}`, { status: code });
const pending = { state: 'pending' };
const completed = (result: unknown = STORED) => ({ state: 'completed', result });

interface Harness {
  doc: FakeDocument;
  win: CountingTarget;
  generation: number;
  primarySignal(): AbortSignal;
  primaryProgress(record: unknown): void;
  primaryDone(value: unknown): void;
  primaryFailed(error: unknown): void;
  show(visible: boolean): void;
  caller: AbortController;
}

interface Scenario {
  name: string;
  // The receipt answer to the n-th poll (0-based): a value, or an error to fail with.
  receipt?: (n: number) => unknown;
  // What happens when, in ms after the start.
  steps: Array<[number, (h: Harness) => void]>;
  polls: number[];
  settledAt: number;
  outcome: { result: unknown } | { error: { message: string; status?: number } } | 'cancelled';
  // Progress records the caller saw.
  progress?: number;
}

function everyTwoSeconds(from: number, to: number): number[] {
  const times: number[] = [];
  for (let at = from; at < to; at += 2_000) times.push(at);
  return times;
}

const scenarios: Scenario[] = [
  {
    name: 'a stream without a result is recovered from a later "completed" receipt',
    receipt: (n) => (n === 0 ? pending : completed()),
    steps: [
      [0, (h) => h.primaryProgress({ type: 'progress', phase: 'preparing' })],
      [1_000, (h) => h.primaryFailed(brokenStream())],
    ],
    polls: [1_000, 3_000],
    settledAt: 3_000,
    outcome: { result: STORED },
    progress: 1,
  },
  {
    name: 'a 500 settles at once and never polls',
    steps: [[1_000, (h) => h.primaryFailed(status(500))]],
    polls: [],
    settledAt: 1_000,
    outcome: { error: { message: 'HTTP 500', status: 500 } },
  },
  {
    name: 'a 502 polls',
    receipt: () => completed(),
    steps: [[1_000, (h) => h.primaryFailed(status(502))]],
    polls: [1_000],
    settledAt: 1_000,
    outcome: { result: STORED },
  },
  {
    name: '"pending" every 2 s holds the primary time-out until 270 s after the start',
    receipt: () => pending,
    steps: [[255_000, (h) => h.primaryFailed(timedOut())]],
    polls: [...everyTwoSeconds(255_000, 270_000), 270_000],
    settledAt: 270_000,
    outcome: { error: { message: '请求超时，请重试' } },
  },
  {
    name: 'failing polls at once, 4 s and 8 s later end 12 s after the primary failure',
    receipt: () => {
      throw refused();
    },
    steps: [[5_000, (h) => h.primaryFailed(refused())]],
    polls: [5_000, 9_000, 17_000],
    settledAt: 17_000,
    outcome: { error: { message: 'Connection refused' } },
  },
  {
    name: 'an unknown receipt state is not "pending": the 12 s rule ends it',
    receipt: () => ({ state: 'queued' }),
    steps: [[6_000, (h) => h.primaryFailed(status(504))]],
    polls: [6_000, 8_000, 10_000, 12_000, 14_000, 16_000, 18_000],
    settledAt: 18_000,
    outcome: { error: { message: 'HTTP 504', status: 504 } },
  },
  {
    name: 'polls 4, 8, 15, 15 s apart beside a live stream, whose own result wins',
    receipt: () => {
      throw status(404);
    },
    steps: [
      [1_000, (h) => h.show(true)],
      [50_000, (h) => h.primaryDone(STREAMED)],
    ],
    polls: [1_000, 5_000, 13_000, 28_000, 43_000],
    settledAt: 50_000,
    outcome: { result: STREAMED },
  },
  {
    name: 'a "completed" receipt beside a live stream aborts the stream, and its abort is no error',
    receipt: () => completed(),
    steps: [
      [0, (h) => h.primaryProgress({ type: 'progress', phase: 'waiting_model' })],
      [3_000, (h) => h.win.dispatchEvent(new Event('online'))],
    ],
    polls: [3_000],
    settledAt: 3_000,
    outcome: { result: STORED },
    progress: 1,
  },
  {
    name: 'the page shown again from the cache brings the next poll forward',
    receipt: (n) => (n < 2 ? pending : completed()),
    steps: [
      [0, (h) => h.primaryFailed(status(502))],
      [1_000, (h) => h.win.dispatchEvent(new Event('pageshow'))],
    ],
    polls: [0, 1_000, 3_000],
    settledAt: 3_000,
    outcome: { result: STORED },
  },
  {
    name: 'polls never overlap: a visibility event during a slow poll adds none',
    receipt: (n) => (n === 0 ? later(5_000, pending) : completed()),
    steps: [
      [0, (h) => h.primaryFailed(status(502))],
      [1_000, (h) => h.win.dispatchEvent(new Event('online'))],
      [2_000, (h) => h.show(true)],
    ],
    polls: [0, 7_000],
    settledAt: 7_000,
    outcome: { result: STORED },
  },
  {
    name: 'hiding the window stops polling, showing it polls at once',
    receipt: (n) => (n < 2 ? pending : completed()),
    steps: [
      [0, (h) => h.primaryFailed(status(502))],
      [3_000, (h) => h.show(false)],
      [40_000, (h) => h.win.dispatchEvent(new Event('pageshow'))],
      [41_000, (h) => h.show(true)],
    ],
    polls: [0, 2_000, 41_000],
    settledAt: 41_000,
    outcome: { result: STORED },
  },
  {
    name: 'a primary failure while hidden waits for the window to show',
    receipt: () => completed(),
    steps: [
      [0, (h) => h.show(false)],
      [1_000, (h) => h.primaryFailed(refused())],
      [30_000, (h) => h.show(true)],
    ],
    polls: [30_000],
    settledAt: 30_000,
    outcome: { result: STORED },
  },
  ...[401, 403].map((code): Scenario => ({
    name: `a poll refused with ${code} settles with that refusal`,
    receipt: () => {
      throw status(code);
    },
    steps: [[0, (h) => h.primaryFailed(status(502))]],
    polls: [0],
    settledAt: 0,
    outcome: { error: { message: `HTTP ${code}`, status: code } },
  })),
  {
    name: 'a receipt not found after a primary failure settles with the primary failure',
    receipt: () => {
      throw status(404);
    },
    steps: [[0, (h) => h.primaryFailed(timedOut())]],
    polls: [0],
    settledAt: 0,
    outcome: { error: { message: '请求超时，请重试' } },
  },
  {
    name: 'a "failed" receipt settles with the primary failure',
    receipt: (n) => (n === 0 ? pending : { state: 'failed' }),
    steps: [[0, (h) => h.primaryFailed(status(504))]],
    polls: [0, 2_000],
    settledAt: 2_000,
    outcome: { error: { message: 'HTTP 504', status: 504 } },
  },
  {
    name: 'a recovered result is validated like a streamed one',
    receipt: () => completed(analyzeResult(9, 'btcusdt')),
    steps: [[0, (h) => h.primaryFailed(status(502))]],
    polls: [0],
    settledAt: 0,
    outcome: { error: { message: '结果暂时无法读取，可到记录中查看或重试读取。', status: 502 } },
  },
  {
    name: 'a streamed result is validated',
    steps: [[0, (h) => h.primaryDone({ ...STREAMED, history_id: 0 })]],
    polls: [],
    settledAt: 0,
    outcome: { error: { message: '结果暂时无法读取，可到记录中查看或重试读取。', status: 502 } },
  },
  {
    name: 'with no primary failure the 270 s deadline times recovery out',
    receipt: () => pending,
    steps: [[260_000, (h) => h.show(true)]],
    polls: [...everyTwoSeconds(260_000, 270_000), 270_000],
    settledAt: 270_000,
    outcome: { error: { message: '连接恢复超时，可重试读取结果' } },
  },
  {
    name: 'a session change is found after the next poll',
    receipt: () => pending,
    steps: [
      [0, (h) => h.primaryFailed(status(502))],
      [1_000, (h) => (h.generation += 1)],
    ],
    polls: [0, 2_000],
    settledAt: 2_000,
    outcome: 'cancelled',
  },
  {
    name: 'a session change turns a streamed result into a cancellation',
    steps: [
      [1_000, (h) => (h.generation += 1)],
      [2_000, (h) => h.primaryDone(STREAMED)],
    ],
    polls: [],
    settledAt: 2_000,
    outcome: 'cancelled',
  },
  {
    name: "the caller's abort cancels a live stream",
    steps: [[4_000, (h) => h.caller.abort()]],
    polls: [],
    settledAt: 4_000,
    outcome: 'cancelled',
  },
  {
    name: "the caller's abort cancels while polling",
    receipt: () => pending,
    steps: [
      [0, (h) => h.primaryFailed(status(502))],
      [3_000, (h) => h.caller.abort()],
    ],
    polls: [0, 2_000],
    settledAt: 3_000,
    outcome: 'cancelled',
  },
];

let contractReads = 0;
let pollTimes: number[] = [];
let callerListeners = 0;

interface Settled {
  at: number;
  value?: unknown;
  error?: unknown;
  // What was still pending or attached right after settling.
  timers: number;
  listeners: number;
}

function setUp(scenario: Pick<Scenario, 'receipt'>) {
  const doc = new FakeDocument();
  const win = new CountingTarget();
  const caller = new AbortController();
  const addAbort = caller.signal.addEventListener.bind(caller.signal);
  const removeAbort = caller.signal.removeEventListener.bind(caller.signal);
  vi.spyOn(caller.signal, 'addEventListener').mockImplementation((...args) => {
    callerListeners += 1;
    addAbort(...args);
  });
  vi.spyOn(caller.signal, 'removeEventListener').mockImplementation((...args) => {
    callerListeners -= 1;
    removeAbort(...args);
  });

  let primary: {
    options: RequestOptions;
    resolve(value: unknown): void;
    reject(error: unknown): void;
  } | null = null;
  const request = async (path: string, options: RequestOptions = {}): Promise<unknown> => {
    if (path === CONTRACT_PATH) {
      contractReads += 1;
      return CONTRACT;
    }
    if (path === ANALYZE_PATH) {
      return new Promise((resolve, reject) => {
        primary = { options, resolve, reject };
        options.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
      });
    }
    if (path === `/panjie/requests/analyze/${REQUEST_ID}`) {
      pollTimes.push(Date.now() - T0);
      return scenario.receipt?.(pollTimes.length - 1);
    }
    throw new Error(`unexpected request ${path}`);
  };
  const active = () => {
    if (!primary) throw new Error('the primary request has not started');
    return primary;
  };
  const harness: Harness = {
    doc,
    win,
    generation: 1,
    caller,
    primarySignal: () => active().options.signal as AbortSignal,
    primaryProgress: (record) => active().options.onProgress?.(record as never),
    primaryDone: (value) => active().resolve(value),
    primaryFailed: (error) => active().reject(error),
    show(visible) {
      doc.visibilityState = visible ? 'visible' : 'hidden';
      doc.dispatchEvent(new Event('visibilitychange'));
    },
  };
  const client = new InterpretationClient({
    request,
    sessionGeneration: () => harness.generation,
    hasSessionToken: () => true,
    now: () => Date.now(),
    timers: {
      setTimeout: (callback, ms) => setTimeout(callback, ms),
      clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    },
    window: win,
    document: doc,
  });
  // Starts an analysis and answers what it settled with, once it has.
  const start = (onProgress?: (record: unknown) => void) => {
    let settled: Settled | null = null;
    const record = (outcome: { value?: unknown; error?: unknown }) => {
      const listeners = doc.listenerCount + win.listenerCount + callerListeners;
      settled = { at: Date.now() - T0, timers: vi.getTimerCount(), listeners, ...outcome };
    };
    client.requestInterpretation(ANALYZE_PATH, { body: BODY, signal: caller.signal, onProgress }).then(
      (value) => record({ value }),
      (error: unknown) => record({ error }),
    );
    return () => settled as Settled | null;
  };
  return { client, harness, start };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  contractReads = 0;
  pollTimes = [];
  callerListeners = 0;
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('pollDelay', () => {
  it.each([
    [0, 2_000],
    [1, 4_000],
    [2, 8_000],
    [3, 15_000],
    [9, 15_000],
  ])('after %i failed polls waits %i ms', (failures, delay) => {
    expect(pollDelay(failures)).toBe(delay);
  });
});

describe('requestInterpretation with recovery', () => {
  it.each(scenarios.map((scenario) => [scenario.name, scenario] as const))('%s', async (_name, scenario) => {
    const { harness, start } = setUp(scenario);
    const progress = vi.fn();
    const settled = start(progress);
    await vi.advanceTimersByTimeAsync(0);
    for (const [at, step] of scenario.steps) {
      await vi.advanceTimersByTimeAsync(at - (Date.now() - T0));
      step(harness);
      await vi.advanceTimersByTimeAsync(0);
    }
    await vi.advanceTimersByTimeAsync(300_000 - (Date.now() - T0));

    const { at, value, error, timers, listeners } = settled() ?? expect.fail('the request never settled');
    expect(at).toBe(scenario.settledAt);
    expect(pollTimes).toEqual(scenario.polls);
    expect(progress).toHaveBeenCalledTimes(scenario.progress ?? 0);
    if (scenario.outcome === 'cancelled') {
      expect((error as Error).name).toBe('AbortError');
    } else if ('result' in scenario.outcome) {
      expect(error).toBeUndefined();
      expect(value).toEqual(scenario.outcome.result);
    } else {
      expect(error).toBeInstanceOf(Error);
      expect(error).toMatchObject(scenario.outcome.error);
      if (scenario.outcome.error.status === undefined) expect((error as ServiceError).status).toBeUndefined();
    }
    // Nothing is left behind: no timer, no page listener, no listener on the caller's signal, a
    // primary still streaming is stopped, and its records after the end reach nobody.
    expect({ timers, listeners }).toEqual({ timers: 0, listeners: 0 });
    expect(harness.primarySignal().aborted).toBe(true);
    harness.primaryProgress({ type: 'progress', phase: 'completed' });
    expect(progress).toHaveBeenCalledTimes(scenario.progress ?? 0);
  });

  it('ends at the 270 s deadline even when the clock went backwards meanwhile', async () => {
    const { harness, start } = setUp({ receipt: () => pending });
    const settled = start();
    await vi.advanceTimersByTimeAsync(0);
    harness.primaryFailed(timedOut());
    await vi.advanceTimersByTimeAsync(1_000);
    vi.setSystemTime(Date.now() - 3_600_000);
    await vi.advanceTimersByTimeAsync(268_999);
    expect(settled()).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(settled()).toMatchObject({ error: { message: '请求超时，请重试' }, timers: 0, listeners: 0 });
  });

  it('settles once: a stream result after a recovered one changes nothing', async () => {
    const { client, harness } = setUp({ receipt: () => completed() });
    const pendingResult = client.requestInterpretation(ANALYZE_PATH, { body: BODY });
    await vi.advanceTimersByTimeAsync(0);
    harness.show(true);
    expect(await pendingResult).toEqual(STORED);
    harness.primaryDone(STREAMED);
    harness.primaryFailed(status(500));
    await vi.advanceTimersByTimeAsync(0);
    expect(pollTimes).toEqual([0]);
  });

  it('reads the contract first and cancels when the session changed while it was read', async () => {
    const { client, harness } = setUp({});
    const sharedBefore = contractReads;
    const first = client.requestInterpretation(ANALYZE_PATH, { body: BODY });
    harness.generation += 1;
    await expect(first).rejects.toMatchObject({ name: 'AbortError' });
    expect(contractReads).toBe(sharedBefore + 1);
    expect(vi.getTimerCount()).toBe(0);
    expect(harness.doc.listenerCount + harness.win.listenerCount).toBe(0);
  });

  it('starts nothing for a caller that aborted before the start', async () => {
    const { client, harness } = setUp({});
    harness.caller.abort();
    await expect(
      client.requestInterpretation(ANALYZE_PATH, { body: BODY, signal: harness.caller.signal }),
    ).rejects.toMatchObject({ name: 'AbortError' });
    expect(() => harness.primarySignal()).toThrow('has not started');
  });
});
