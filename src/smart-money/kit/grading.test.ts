import { describe, expect, it } from 'vitest';
import { divergenceGrade } from './grading';

describe('divergenceGrade', () => {
  it.each([
    ['1,250 against 1,000', 1250, 1000, '增多略占优', '增多金额略占优'],
    ['1,249.99 against 1,000', 1249.99, 1000, '多空分歧', '增多与增空金额接近'],
    ['exactly 1.25× in texts floats get wrong', '0.35', '0.28', '增多略占优', '增多金额略占优'],
    ['exactly 1.25× in numbers', 0.35, 0.28, '增多略占优', '增多金额略占优'],
    ['2,000 against 1,000', 2000, 1000, '增多明显占优', '增多金额明显占优'],
    ['just under 2×', '1999.999999', '1000', '增多略占优', '增多金额略占优'],
    ['4,000 against 1,000', 4000, 1000, '增多显著占优', '增多金额显著占优'],
    ['1,000 against 4,000', 1000, 4000, '增空显著占优', '增空金额显著占优'],
    ['equal sides', '5e3', '5000.000', '多空分歧', '增多与增空金额接近'],
    ['exponents on both sides', '1.25e-7', '1e-7', '增多略占优', '增多金额略占优'],
    ['large exponent', '4e60', '1e60', '增多显著占优', '增多金额显著占优'],
  ])('%s', (_name, long, short, label, title) => {
    expect(divergenceGrade(long, short)).toMatchObject({ label, title });
  });

  it('names the dominant side only when one side clearly leads', () => {
    expect(divergenceGrade(1000, 4000)?.dominant).toBe('short');
    expect(divergenceGrade(1250, 1000)?.dominant).toBe('long');
    expect(divergenceGrade(1249.99, 1000)?.dominant).toBeNull();
  });

  it.each([
    ['a zero side', 0, 1000],
    ['a negative side', -5, 1000],
    ['a missing side', undefined, 1000],
    ['an exponent beyond 60', '1e61', '1'],
    ['text of 121 characters', `1.${'0'.repeat(119)}`, '1'],
    ['not a number', 'abc', '1'],
    ['an infinite number', Infinity, 1],
    ['a grouped text', '1,000', '1'],
  ])('gives no grade for %s', (_name, long, short) => {
    expect(divergenceGrade(long, short)).toBeNull();
  });

  it('still reads a text of exactly 120 characters', () => {
    expect(divergenceGrade(`1.${'0'.repeat(118)}`, '1')?.label).toBe('多空分歧');
  });
});
