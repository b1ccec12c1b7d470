import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../core/deferred.testutil';
import { ServiceError } from '../core/api/serviceError';
import { CONTRACT_PATH, ContractCheck, validateClientContract, type ServiceRequest } from './clientContract';

const VALID = {
  schema: 1,
  protocol_min: 1,
  protocol_max: 3,
  contracts: { public_market: 1, owned_history: 1, issued_report: 1, request_receipt: 1 },
};
const withContracts = (members: Record<string, unknown>) => ({
  ...VALID,
  contracts: { ...VALID.contracts, ...members },
});
const UNAVAILABLE = {
  message: '暂时无法确认服务版本，请稍后重试。',
  status: 503,
  code: 'CLIENT_CONTRACT_UNAVAILABLE',
};
const UPDATE = { message: '请更新客户端后再使用解盘和追问。', status: 426, code: 'CLIENT_UPDATE_REQUIRED' };

describe('validateClientContract', () => {
  it('accepts a contract that admits protocol 1 with every version 1', () => {
    expect(validateClientContract({ ...VALID, extra: true })).toEqual(VALID);
  });

  it.each([
    ['schema 2', { ...VALID, schema: 2 }, UNAVAILABLE],
    ['schema "1"', { ...VALID, schema: '1' }, UNAVAILABLE],
    ['protocol_min 0', { ...VALID, protocol_min: 0 }, UNAVAILABLE],
    ['protocol_min 1.5', { ...VALID, protocol_min: 1.5 }, UNAVAILABLE],
    ['protocol_max below protocol_min', { ...VALID, protocol_min: 2, protocol_max: 1 }, UNAVAILABLE],
    ['no protocol_max', { ...VALID, protocol_max: undefined }, UNAVAILABLE],
    ['a contract version "1"', withContracts({ owned_history: '1' }), UNAVAILABLE],
    ['a contract version 0', withContracts({ issued_report: 0 }), UNAVAILABLE],
    ['a missing contract version', withContracts({ request_receipt: undefined }), UNAVAILABLE],
    ['contracts as a list', { ...VALID, contracts: [1, 1, 1, 1] }, UNAVAILABLE],
    ['no body', null, UNAVAILABLE],
    ['protocol_min 2', { ...VALID, protocol_min: 2 }, UPDATE],
    ['a contract version 2', withContracts({ public_market: 2 }), UPDATE],
  ])('%s', (_name, body, error) => {
    expect(() => validateClientContract(body)).toThrow(expect.objectContaining(error));
  });
});

describe('ContractCheck', () => {
  function setUp() {
    let now = 1_000_000;
    const request = vi.fn<ServiceRequest>(() => Promise.resolve(VALID));
    const check = new ContractCheck(request, () => now);
    return { check, request, move: (ms: number) => (now += ms) };
  }

  it('shares one read between concurrent callers, with a 5 s time-out', async () => {
    const { check, request } = setUp();
    const answer = deferred<unknown>();
    request.mockReturnValueOnce(answer.promise);
    const first = check.ensure();
    const second = check.ensure();
    answer.resolve(VALID);
    expect(await first).toEqual(VALID);
    expect(await second).toBe(await first);
    expect(request).toHaveBeenCalledTimes(1);
    expect(request).toHaveBeenCalledWith(CONTRACT_PATH, { timeout: 5_000 });
  });

  it.each([
    ['9 minutes later is served from memory', 9 * 60_000, 1],
    ['10 minutes later is read again', 10 * 60_000, 2],
    ['after the clock went backwards is read again', -1, 2],
  ])('a check %s', async (_name, later, reads) => {
    const { check, request, move } = setUp();
    await check.ensure();
    move(later);
    await check.ensure();
    expect(request).toHaveBeenCalledTimes(reads);
  });

  it.each([
    ['a failed read', () => Promise.reject(new ServiceError('HTTP 500', { status: 500 }))],
    ['a refused contract', () => Promise.resolve({ ...VALID, protocol_min: 2 })],
  ])('keeps nothing of %s: the next check reads again', async (_name, firstAnswer) => {
    const { check, request } = setUp();
    request.mockImplementationOnce(firstAnswer);
    await expect(check.ensure()).rejects.toBeInstanceOf(ServiceError);
    expect(await check.ensure()).toEqual(VALID);
    expect(request).toHaveBeenCalledTimes(2);
  });

  it('reads again after a request that failed before answering at all', async () => {
    const { check, request } = setUp();
    request.mockImplementationOnce(() => {
      throw new TypeError('bridge missing');
    });
    await expect(check.ensure()).rejects.toThrow('bridge missing');
    expect(await check.ensure()).toEqual(VALID);
  });
});
