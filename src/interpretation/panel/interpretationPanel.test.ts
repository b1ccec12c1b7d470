import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, type Deferred } from '../../core/deferred.testutil';
import { ServiceError } from '../../core/api/serviceError';
import type { AnalyzeRequest } from '../interpretationTypes';
import { InterpretationPanel, type PanelDeps, type PanelStart } from './interpretationPanel';

const NOW = Date.parse('2026-12-17T08:00:00Z');

interface Ask {
  body: AnalyzeRequest;
  answer: Deferred<unknown>;
  progress(record: { phase: string; timeframe?: string }): void;
}

function result(body: AnalyzeRequest, historyId: number, packet: Record<string, unknown> = {}) {
  return {
    analysis: { bias: '看多', confidence: 70, summary: 's', current_plan: { preferred_side: 'short' } },
    packet: {
      symbol: body.symbol,
      school: body.school,
      timeframe: body.timeframe,
      reference_price: 100,
      ...packet,
    },
    history_id: historyId,
    analyzed_at: new Date(NOW).toISOString(),
    cached: false,
  };
}

function harness(start: PanelStart = { symbol: 'BTCUSDT', school: 'ICT/SMC', timeframe: '1h' }) {
  const asks: Ask[] = [];
  const toasts: string[] = [];
  const stored: { id: unknown; options: Record<string, unknown> }[] = [];
  const account = { owner: 'u1:tok' };
  let chartInterval: string = start.timeframe;
  let ids = 0;
  let panel: InterpretationPanel | null = null;
  const deps: PanelDeps = {
    client: {
      requestInterpretation: ((_path: string, options: { body: AnalyzeRequest; onProgress?: never }) => {
        const answer = deferred<unknown>();
        asks.push({ body: options.body, answer, progress: options.onProgress ?? (() => {}) });
        return answer.promise;
      }) as never,
      packet: () => Promise.resolve({ packet: { symbol: 'X', reference_price: 1 } }),
      schools: () => Promise.resolve([]),
    },
    interpretationOwner: () => account.owner,
    ownerId: () => '7',
    chart: {
      interval: () => chartInterval,
      setInterval: (interval) => {
        chartInterval = interval;
        panel?.chartIntervalChanged(interval);
      },
    },
    history: { reload: vi.fn() },
    storeSchool: vi.fn(),
    pushSettings: vi.fn(),
    putVeru: (_kind, id, _data, options) => {
      stored.push({ id, options });
      return Promise.resolve(true);
    },
    toast: (text) => toasts.push(text),
    now: () => Date.now(),
    newRequestId: () => `rid-${++ids}`,
  };
  panel = new InterpretationPanel(deps, start);
  const settle = async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  };
  const ask = (index: number): Ask => {
    const found = asks[index];
    if (!found) throw new Error(`no request ${index}`);
    return found;
  };
  return {
    panel,
    deps,
    asks,
    ask,
    toasts,
    stored,
    account,
    settle,
    chart: () => chartInterval,
    moveChart: (interval: string) => deps.chart.setInterval(interval),
  };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('starting an analysis', () => {
  it('sends one request for a double start, and runs another board beside it', async () => {
    const h = harness();
    void h.panel.start();
    void h.panel.start();
    expect(h.asks).toHaveLength(1);
    expect(h.panel.isBusy()).toBe(true);
    h.panel.setSymbol('ETHUSDT');
    void h.panel.start();
    expect(h.asks.map((ask) => ask.body.symbol)).toEqual(['BTCUSDT', 'ETHUSDT']);
    expect(h.panel.running.value).toHaveLength(2);
  });

  it('keeps the request id after a failure and takes a new one after a success', async () => {
    const h = harness();
    const first = h.panel.start();
    h.ask(0).answer.reject(new ServiceError('解盘服务繁忙', { status: 500 }));
    await first;
    expect(h.panel.error.value?.message).toBe('解盘服务繁忙');
    const retry = h.panel.start();
    expect(h.ask(1).body.request_id).toBe(h.ask(0).body.request_id);
    expect(h.panel.error.value).toBeNull();
    h.ask(1).answer.resolve(result(h.ask(1).body, 11));
    await retry;
    void h.panel.start();
    expect(h.ask(2).body.request_id).not.toBe(h.ask(0).body.request_id);
  });

  it('shows a finished result with its side, freshness, record and notice', async () => {
    const h = harness();
    const run = h.panel.start();
    h.ask(0).progress({ phase: 'fetching_klines' });
    expect(h.panel.runningEntry()?.progress).toEqual({ phase: 'fetching_klines' });
    h.ask(0).answer.resolve(result(h.ask(0).body, 12));
    await run;
    expect(h.panel.reportId.value).toBe(12);
    expect(h.panel.justFinished.value).toBe(true);
    expect(h.panel.selectedSide.value).toBe('short');
    expect(h.panel.origin.value).toEqual({
      cached: false,
      analyzedAt: new Date(NOW).toISOString(),
      source: '',
    });
    expect(h.panel.running.value).toEqual([]);
    expect(h.panel.starting.value).toBe(false);
    expect(h.toasts).toEqual(['BTC · ICT/SMC解盘完成']);
    expect(h.stored[0]).toMatchObject({ id: 12, options: { owner: '7', sourceAt: NOW } });
    expect(h.stored[0]?.options.preview).toMatchObject({ id: 12, symbol: 'BTCUSDT', bias: '看多' });
    expect(h.deps.history.reload).toHaveBeenCalled();
  });

  it('tells about a board finished while another is shown, and leaves the shown one alone', async () => {
    const h = harness();
    const run = h.panel.start();
    h.panel.setSymbol('ETHUSDT');
    h.ask(0).answer.resolve(result(h.ask(0).body, 13));
    await run;
    expect(h.panel.analysis.value).toBeNull();
    expect(h.panel.finishedElsewhere.value).toMatchObject({
      label: 'BTC · ICT/SMC · 1小时 ',
      historyId: 13,
      record: { id: 13, symbol: 'BTCUSDT', timeframe: '1h', reference_price: 100 },
    });
    expect(h.toasts).toEqual(['BTC · ICT/SMC · 1小时 解盘已完成，已保存到记录']);
  });

  it.each([
    ['school', (h: ReturnType<typeof harness>) => h.panel.selectSchool('道氏')],
    ['symbol', (h: ReturnType<typeof harness>) => h.panel.setSymbol('ETHUSDT')],
    ['owner', (h: ReturnType<typeof harness>) => void (h.account.owner = 'u2:tok2')],
  ])('drops a failure that arrives after a %s change', async (_name, change) => {
    const h = harness();
    const run = h.panel.start();
    change(h);
    h.ask(0).answer.reject(new ServiceError('失败'));
    await run;
    expect(h.panel.error.value).toBeNull();
    expect(h.panel.running.value).toEqual([]);
  });

  it('drops a success of the old owner entirely', async () => {
    const h = harness();
    const run = h.panel.start();
    h.account.owner = 'u2:tok2';
    h.ask(0).answer.resolve(result(h.ask(0).body, 14));
    await run;
    expect(h.panel.analysis.value).toBeNull();
    expect(h.stored).toEqual([]);
    expect(h.toasts).toEqual([]);
  });

  it('moves the chart to the timeframe the service chose and tells why', async () => {
    const h = harness({ symbol: 'BTCUSDT', school: '缠论' as never, timeframe: '15m' });
    const run = h.panel.start();
    const body = h.ask(0).body;
    h.ask(0).answer.resolve(
      result(body, 15, {
        timeframe: '1h',
        period_selection: { reason: 'x', changed: true, requested: '15m', resolved: '1h' },
      }),
    );
    await run;
    expect(h.chart()).toBe('1h');
    expect(h.panel.timeframe.value).toBe('1h');
    expect(h.panel.reportId.value).toBe(15);
    expect(h.toasts).toEqual(['15分钟暂无合适结构，已采用1小时解盘']);
  });

  it('fails a report about another board', async () => {
    const h = harness();
    const run = h.panel.start();
    h.ask(0).answer.resolve(result({ ...h.ask(0).body, symbol: 'ETHUSDT' }, 16));
    await run;
    expect(h.panel.error.value?.message).toBe('报告与当前盘面不一致，请重试');
    expect(h.panel.analysis.value).toBeNull();
  });
});

describe('chart interval changes', () => {
  async function withReport(school: string, timeframe: '1h' | '4h') {
    const h = harness({ symbol: 'BTCUSDT', school: school as never, timeframe });
    const run = h.panel.start();
    h.ask(0).answer.resolve(result(h.ask(0).body, 20));
    await run;
    return h;
  }

  it.each([
    // school, move to, report stays, analysis timeframe after
    ['缠论', '4h', false, '4h'],
    ['缠论', '3m', true, '1h'],
    ['ICT/SMC', '4h', true, '4h'],
    ['ICT/SMC', '3m', true, '1h'],
  ])('%s with a report shown, chart to %s: report stays %s', async (school, interval, stays, timeframe) => {
    const h = await withReport(school, '1h');
    h.moveChart(interval);
    expect(h.panel.reportId.value).toBe(stays ? 20 : null);
    expect(h.panel.timeframe.value).toBe(timeframe);
  });

  it('a joint school drops the board when nothing is shown or running', () => {
    const h = harness();
    h.moveChart('4h');
    expect(h.panel.timeframe.value).toBe('4h');
    expect(h.asks).toEqual([]);
  });

  it('a joint school keeps a running analysis through the move', () => {
    const h = harness();
    void h.panel.start();
    h.moveChart('4h');
    expect(h.panel.timeframe.value).toBe('4h');
    expect(h.panel.isBusy()).toBe(true);
  });

  it('restores the cached report of the board moved back to, up to four hours old', async () => {
    const h = await withReport('缠论', '1h');
    h.moveChart('4h');
    expect(h.panel.reportId.value).toBeNull();
    vi.setSystemTime(NOW + 4 * 3_600_000);
    h.moveChart('1h');
    expect(h.panel.reportId.value).toBe(20);
    expect(h.panel.origin.value?.source).toBe('local');
    h.moveChart('4h');
    vi.setSystemTime(NOW + 4 * 3_600_000 + 60_000);
    h.moveChart('1h');
    expect(h.panel.reportId.value).toBeNull();
  });

  it('a new owner sees none of the first owner\u2019s results', async () => {
    const h = await withReport('缠论', '1h');
    h.moveChart('4h');
    h.account.owner = 'u2:tok2';
    h.moveChart('1h');
    expect(h.panel.reportId.value).toBeNull();
  });
});

describe('school', () => {
  it('pushes a chosen school, never an adopted one, and adopts only while idle', async () => {
    const h = harness();
    h.panel.selectSchool('缠论');
    expect(h.deps.pushSettings).toHaveBeenCalledTimes(1);
    expect(h.deps.storeSchool).toHaveBeenCalledWith('缠论');
    h.panel.adoptAccountSchool('道氏');
    expect(h.panel.school.value).toBe('道氏');
    expect(h.deps.pushSettings).toHaveBeenCalledTimes(1);
    void h.panel.start();
    h.panel.adoptAccountSchool('江恩');
    expect(h.panel.school.value).toBe('道氏');
  });
});
