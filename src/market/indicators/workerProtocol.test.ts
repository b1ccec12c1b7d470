import { describe, expect, it } from 'vitest';
import { IndicatorEngine } from './indicatorEngine';
import { defaultIndicatorParams } from './indicatorParams';
import { IndicatorWorkerHost, MAX_WORKER_ROWS, type IndicatorRequest } from './workerProtocol';
import { marketCandles, itemAt } from './testCandles.testutil';

const rows = marketCandles(60, 3);
const params = defaultIndicatorParams();

const full = (changes: Record<string, unknown> = {}) => ({
  protocol: 1,
  id: 1,
  key: 'ctx',
  from: 0,
  incremental: false,
  rows: rows.slice(0, 50),
  params,
  main: 'MA',
  sub: ['RSI', 'KDJ'],
  ...changes,
});

const tail = (changes: Record<string, unknown> = {}) => ({
  protocol: 1,
  id: 2,
  key: 'ctx',
  from: 49,
  incremental: true,
  rows: rows.slice(49, 55),
  ...changes,
});

const longRows = (count: number) => marketCandles(count, 8);

describe('worker requests', () => {
  it('answers a full request with the whole output and an incremental one with the lines from `from` on', () => {
    const host = new IndicatorWorkerHost();
    const first = host.handle(full());
    expect(first).toMatchObject({
      type: 'result',
      id: 1,
      key: 'ctx',
      from: 0,
      count: 50,
      incremental: false,
    });
    expect(first).toMatchObject({ first: itemAt(rows, 0).time, last: itemAt(rows, 49).time });
    const second = host.handle(tail());
    const expected = new IndicatorEngine(params, 'MA', ['RSI', 'KDJ']).reset(rows.slice(0, 55));
    expect(second).toMatchObject({
      type: 'result',
      id: 2,
      from: 49,
      count: 55,
      last: itemAt(rows, 54).time,
      incremental: true,
    });
    expect(second.type === 'result' && second.cache.kj?.k).toEqual(expected.kj?.k.slice(49));
    expect(second.type === 'result' && second.cache.ma?.[2]).toEqual(expected.ma?.[2]?.slice(49));
  });

  it.each<[string, unknown]>([
    ['another protocol', full({ protocol: 2 })],
    ['an id of 0', full({ id: 0 })],
    ['an id that is not a safe integer', full({ id: 2 ** 53 })],
    ['a key that is too long', full({ key: 'k'.repeat(2049) })],
    ['no rows', full({ rows: [] })],
    ['too many rows', full({ rows: longRows(MAX_WORKER_ROWS + 1) })],
    ['a row with a missing field', full({ rows: [{ ...itemAt(rows, 0), volume: undefined }] })],
    ['a row with a non-finite field', full({ rows: [{ ...itemAt(rows, 0), high: Infinity }] })],
    ['times that do not rise', full({ rows: [rows[1], rows[0]] })],
    ['a full request without params', full({ params: undefined })],
    ['params of the wrong shape', full({ params: { ...params, MA: [5, 10] } })],
    ['an unknown overlay', full({ main: 'SAR' })],
    ['an unknown pane', full({ sub: ['RSI', 'DMI'] })],
    ['not an object', 'compute please'],
  ])('fails %s', (_name, request) => {
    const record = request as Partial<IndicatorRequest>;
    expect(new IndicatorWorkerHost().handle(request)).toEqual({
      type: 'failure',
      protocol: 1,
      id: typeof request === 'object' ? record.id : undefined,
      key: typeof request === 'object' ? record.key : undefined,
    });
  });

  it('accepts a full request with 6000 rows and a key of 2048 characters', () => {
    const reply = new IndicatorWorkerHost().handle(
      full({ rows: longRows(MAX_WORKER_ROWS), key: 'k'.repeat(2048) }),
    );
    expect(reply).toMatchObject({ type: 'result', count: MAX_WORKER_ROWS });
  });

  it.each<[string, Record<string, unknown>]>([
    ['another key', tail({ key: 'other' })],
    ['a `from` other than the held count − 1', tail({ from: 48, rows: rows.slice(48, 55) })],
    ['a first row other than the held last row', tail({ rows: rows.slice(50, 55) })],
    // 49 held rows before `from` and 5953 sent: 6002.
    ['a total beyond 6000 rows', tail({ rows: [rows[49], ...longRows(6010).slice(50, 6002)] })],
  ])('asks for a reset on an incremental request with %s', (_name, request) => {
    const host = new IndicatorWorkerHost();
    host.handle(full());
    expect(host.handle(request)).toMatchObject({ type: 'failure' });
  });

  it('asks for a reset on an incremental request before any full one', () => {
    expect(new IndicatorWorkerHost().handle(tail())).toMatchObject({ type: 'failure', id: 2 });
  });
});
