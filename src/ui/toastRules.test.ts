import { describe, expect, it } from 'vitest';
import { toastFromDetail } from './toastRules';

describe('toastFromDetail', () => {
  const cases: Array<[string, unknown, string, number]> = [
    ['10 characters', '一'.repeat(10), '一'.repeat(10), 2_200],
    ['100 characters', '二'.repeat(100), '二'.repeat(100), 7_000],
    ['200 characters', '三'.repeat(200), '三'.repeat(200), 10_000],
    ['a short duration is raised', { message: '已保存', duration: 500 }, '已保存', 2_200],
    ['a long duration is capped', { message: '已保存', duration: 60_000 }, '已保存', 10_000],
    ['a duration inside the range', { message: '已保存', duration: 7_000 }, '已保存', 7_000],
    ['a duration that is not a number', { message: '已保存', duration: '9000' }, '已保存', 2_200],
    ['a negative duration', { message: '四'.repeat(50), duration: -1 }, '四'.repeat(50), 3_500],
    ['no message', { duration: 4_000 }, '操作失败', 4_000],
    ['nothing at all', undefined, '操作失败', 2_200],
  ];
  it.each(cases)('%s', (_name, detail, text, duration) => {
    expect(toastFromDetail(detail)).toEqual({ text, duration });
  });
});
