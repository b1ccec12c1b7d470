import { describe, expect, it, vi } from 'vitest';
import { CONTRACT_PATH, type ServiceRequest } from './clientContract';
import {
  ANALYZE_PATH,
  ASK_PATH,
  InterpretationClient,
  analyzeRequest,
  newRequestId,
} from './interpretationClient';

const CONTRACT = {
  schema: 1,
  protocol_min: 1,
  protocol_max: 1,
  contracts: { public_market: 1, owned_history: 1, issued_report: 1, request_receipt: 1 },
};

function setUp(answer: (path: string) => unknown = () => ({}), token = true) {
  const request = vi.fn<ServiceRequest>(async (path) => (path === CONTRACT_PATH ? CONTRACT : answer(path)));
  const client = new InterpretationClient({
    request,
    sessionGeneration: () => 1,
    hasSessionToken: () => token,
    now: () => Date.now(),
    timers: {
      setTimeout: (callback, ms) => setTimeout(callback, ms),
      clearTimeout: (handle) => clearTimeout(handle as number),
    },
    window: new EventTarget(),
    document: Object.assign(new EventTarget(), { visibilityState: 'visible' as const }),
  });
  return { client, request };
}

describe('endpoint wrappers', () => {
  const board = { symbol: 'BTCUSDT', school: 'ICT/SMC', timeframe: '4h' };
  it.each([
    [
      'a receipt, its id encoded',
      (client: InterpretationClient) => client.receipt('ask', 'a/b c'),
      '/panjie/requests/ask/a%2Fb%20c',
      { auth: true, timeout: 8_000 },
    ],
    [
      'the packet with a session',
      (client: InterpretationClient) => client.packet(board),
      '/panjie/packet?symbol=BTCUSDT&school=ICT%2FSMC&timeframe=4h',
      { auth: true },
    ],
    [
      'funds, public',
      (client: InterpretationClient) => client.funds('1000PEPEUSDT'),
      '/panjie/funds?symbol=1000PEPEUSDT',
      { timeout: 8_000 },
    ],
    ['schools, public', (client: InterpretationClient) => client.schools(), '/panjie/schools', {}],
    [
      'a history page',
      (client: InterpretationClient) => client.historyPage(20, 26),
      '/panjie/history?limit=20&before_id=26',
      { auth: true },
    ],
    [
      'a stored report',
      (client: InterpretationClient) => client.historyDetail(26),
      '/panjie/history/26',
      { auth: true },
    ],
  ])('%s', async (_name, call, path, options) => {
    const { client, request } = setUp();
    await call(client);
    expect(request).toHaveBeenCalledTimes(1);
    const [sentPath, sentOptions] = request.mock.calls[0] ?? [];
    expect(sentPath).toBe(path);
    expect({ auth: false, ...sentOptions }).toMatchObject({ auth: false, ...options });
  });

  it('reads the packet without authorisation while no session token is held', async () => {
    const { client, request } = setUp(() => ({}), false);
    await client.packet(board);
    expect(request.mock.calls[0]?.[1]).toMatchObject({ auth: false });
  });

  it('keeps the schools it can read', async () => {
    const { client } = setUp(() => ({
      schools: [{ name: '缠论', available: true }, { name: '江恩' }, null, { available: true }, { name: 7 }],
    }));
    expect(await client.schools()).toEqual([
      { name: '缠论', available: true },
      { name: '江恩', available: false },
    ]);
    const { client: empty } = setUp(() => ({ schools: 'all' }));
    expect(await empty.schools()).toEqual([]);
  });

  it.each([0, -1, 1.5, Number.NaN])('refuses history id %s before asking', async (id) => {
    const { client, request } = setUp();
    await expect(client.historyDetail(id)).rejects.toThrow('history id must be a positive integer');
    expect(request).not.toHaveBeenCalled();
  });
});

describe('requestInterpretation', () => {
  const board = { symbol: 'BTCUSDT', school: '缠论', timeframe: '4h' };

  it.each([
    ['another path', '/panjie/feedback', { method: 'POST', body: { request_id: 'x' } }],
    ['an analysis without request id', ANALYZE_PATH, { method: 'POST', body: { symbol: 'BTCUSDT' } }],
  ])('passes %s straight to the service client', async (_name, path, options) => {
    const { client, request } = setUp(() => 'raw');
    expect(await client.requestInterpretation(path, options)).toBe('raw');
    expect(request.mock.calls).toEqual([[path, options]]);
  });

  it('refuses a request id that is no text', async () => {
    const { client, request } = setUp();
    await expect(client.requestInterpretation(ASK_PATH, { body: { request_id: 7 } })).rejects.toThrow(
      'request_id must be a non-empty text',
    );
    expect(request).not.toHaveBeenCalled();
  });

  it.each([
    [ANALYZE_PATH, {}, { method: 'POST', auth: true, timeout: 255_000 }],
    [ASK_PATH, {}, { method: 'POST', auth: true, timeout: 150_000 }],
    [
      ASK_PATH,
      { timeout: 1_000, priority: 'high' as const },
      { method: 'POST', timeout: 1_000, priority: 'high' },
    ],
  ])('sends %s after the contract with the endpoint defaults', async (path, options, sent) => {
    const result =
      path === ANALYZE_PATH
        ? {
            analysis: {},
            packet: { symbol: 'BTCUSDT', reference_price: 1 },
            history_id: 1,
            analyzed_at: '2030-01-01',
          }
        : { answer: '好' };
    const { client, request } = setUp(() => result);
    const body = { ...analyzeRequest(board, 'id-1'), question: '?' };
    expect(await client.requestInterpretation(path, { ...options, body })).toEqual(result);
    expect(request.mock.calls.map(([called]) => called)).toEqual([CONTRACT_PATH, path]);
    expect(request.mock.calls[1]?.[1]).toMatchObject({ ...sent, body });
  });

  it('fails with the contract refusal without sending the request', async () => {
    const { client, request } = setUp();
    request.mockImplementationOnce(async () => ({ ...CONTRACT, protocol_min: 2, protocol_max: 2 }));
    await expect(
      client.requestInterpretation(ANALYZE_PATH, { body: analyzeRequest(board, 'id-2') }),
    ).rejects.toMatchObject({ message: '请更新客户端后再使用解盘和追问。', status: 426 });
    expect(request).toHaveBeenCalledTimes(1);
  });
});

describe('newRequestId', () => {
  const V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

  it("is a fresh version 4 UUID, with or without the page's generator", () => {
    const generated = newRequestId();
    const pageCrypto = globalThis.crypto;
    vi.stubGlobal('crypto', {
      getRandomValues: <T extends ArrayBufferView>(bytes: T) => pageCrypto.getRandomValues(bytes),
    });
    try {
      const built = [newRequestId(), newRequestId()];
      expect([generated, ...built].filter((id) => !V4.test(id))).toEqual([]);
      expect(built[0]).not.toBe(built[1]);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
