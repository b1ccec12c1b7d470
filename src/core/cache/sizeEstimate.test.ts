import { describe, expect, it } from 'vitest';
import { MAX_ESTIMATE_NODES, estimateSize } from './sizeEstimate';

function present<T>(value: T | null | undefined): T {
  if (value === null || value === undefined) throw new Error('expected a value');
  return value;
}

const cyclic: Record<string, unknown> = { a: 1 };
cyclic.self = cyclic;
const deepCycle: unknown[] = [];
deepCycle.push({ inner: [deepCycle] });
const sharedLeaf = { x: 1 };

describe('estimateSize', () => {
  it.each([
    ['null', null, 8],
    ['boolean', false, 8],
    ['number', 12.5, 8],
    ['string counts two per character', 'abc', 6],
    ['empty object', {}, 32],
    ['object member: key characters plus member', { ab: 1 }, 32 + 4 + 8],
    ['list', [1, 'x'], 32 + 8 + 2],
    ['nested', { list: [{ k: null }] }, 32 + 8 + 32 + 32 + 2 + 8],
    ['a member that is undefined is skipped, as in JSON', { a: undefined, b: true }, 32 + 2 + 8],
    ['the same object twice without a cycle counts twice', [sharedLeaf, sharedLeaf], 32 + 2 * (32 + 2 + 8)],
  ])('%s', (_name, value, bytes) => {
    expect(estimateSize(value, 1_000_000)?.bytes).toBe(bytes);
  });

  it.each([
    ['a cycle', cyclic],
    ['a cycle through a list', deepCycle],
    ['a function member', { f: () => 1 }],
    ['a class instance', { when: new Date(0) }],
    ['a map', new Map([[1, 2]])],
    ['undefined at the top', undefined],
    ['undefined inside a list', [1, undefined]],
    ['a big integer', { n: BigInt(1) }],
  ])('refuses %s', (_name, value) => {
    expect(estimateSize(value, 1_000_000)).toBeUndefined();
  });

  it('refuses a value over the limit but takes one exactly at it', () => {
    expect(estimateSize('abcd', 8)?.bytes).toBe(8);
    expect(estimateSize('abcde', 8)).toBeUndefined();
  });

  it('stops at the node limit', () => {
    // A list of n numbers is n + 1 nodes.
    const atLimit = new Array<number>(MAX_ESTIMATE_NODES - 1).fill(0);
    const overLimit = new Array<number>(MAX_ESTIMATE_NODES).fill(0);
    expect(estimateSize(atLimit, Infinity)).toBeDefined();
    expect(estimateSize(overLimit, Infinity)).toBeUndefined();
  });

  it('answers a copy detached from the value', () => {
    const value = { rows: [{ close: 1 }] };
    const sized = estimateSize(value, 1_000);
    present(value.rows[0]).close = 2;
    expect(sized?.data).toEqual({ rows: [{ close: 1 }] });
  });
});
