// Divergence grading: how far the larger side of a two-sided move outweighs the smaller one. The
// comparison is exact on the decimal texts (scaled integers), never on floating-point values:
// 0.35 against 0.28 is exactly 1.25 times, which doubles would put on the wrong side.

export type DivergenceLevel = 'balanced' | 'slight' | 'clear' | 'significant';
export type Side = 'long' | 'short';

export interface DivergenceGrade {
  level: DivergenceLevel;
  dominant: Side | null;
  label: string;
  title: string;
}

export const GRADING_RULE_TEXT =
  '以较大一侧的增仓金额 ÷ 较小一侧：不足1.25倍为多空分歧；1.25至不足2倍为略占优；2至不足4倍为明显占优；4倍及以上为显著占优。按原始金额比较，不按地址数或显示后的四舍五入值判断。';

const MAX_TEXT = 120;
const MAX_EXPONENT = 60;
const DECIMAL = /^(\d+\.?\d*|\.\d+)(?:[eE]([+-]?\d+))?$/;

// A positive decimal as digits × 10^−scale.
interface Scaled {
  digits: bigint;
  scale: number;
}

// The positive decimal an amount stands for; a number is read as its shortest text.
export function parsePositiveDecimal(value: unknown): Scaled | null {
  const text = typeof value === 'number' ? String(value) : value;
  if (typeof text !== 'string' || text.length > MAX_TEXT) return null;
  const match = DECIMAL.exec(text);
  if (!match) return null;
  const exponent = match[2] === undefined ? 0 : Number(match[2]);
  if (Math.abs(exponent) > MAX_EXPONENT) return null;
  const [whole = '', fraction = ''] = (match[1] ?? '').split('.');
  const digits = BigInt(`${whole}${fraction}` || '0');
  if (digits <= 0n) return null;
  return { digits, scale: fraction.length - exponent };
}

// Both amounts as integers of one common scale.
function common(a: Scaled, b: Scaled): [bigint, bigint] {
  const scale = Math.max(a.scale, b.scale);
  return [a.digits * 10n ** BigInt(scale - a.scale), b.digits * 10n ** BigInt(scale - b.scale)];
}

// Label and title of each dominant grade, written out whole so that each reads as one text.
const GRADE_TEXTS: Record<Side, Record<Exclude<DivergenceLevel, 'balanced'>, [string, string]>> = {
  long: {
    slight: ['增多略占优', '增多金额略占优'],
    clear: ['增多明显占优', '增多金额明显占优'],
    significant: ['增多显著占优', '增多金额显著占优'],
  },
  short: {
    slight: ['增空略占优', '增空金额略占优'],
    clear: ['增空明显占优', '增空金额明显占优'],
    significant: ['增空显著占优', '增空金额显著占优'],
  },
};

function levelOf(big: bigint, small: bigint): DivergenceLevel {
  if (big >= 4n * small) return 'significant';
  if (big >= 2n * small) return 'clear';
  if (4n * big >= 5n * small) return 'slight';
  return 'balanced';
}

// The grade of a two-sided move, or null when either amount is not a positive decimal.
export function divergenceGrade(longAmount: unknown, shortAmount: unknown): DivergenceGrade | null {
  const long = parsePositiveDecimal(longAmount);
  const short = parsePositiveDecimal(shortAmount);
  if (!long || !short) return null;
  const [longValue, shortValue] = common(long, short);
  const dominantSide: Side = longValue > shortValue ? 'long' : 'short';
  const level = dominantSide === 'long' ? levelOf(longValue, shortValue) : levelOf(shortValue, longValue);
  if (level === 'balanced') {
    return { level, dominant: null, label: '多空分歧', title: '增多与增空金额接近' };
  }
  const [label, title] = GRADE_TEXTS[dominantSide][level];
  return { level, dominant: dominantSide, label, title };
}
