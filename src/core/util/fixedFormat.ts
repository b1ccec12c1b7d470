// A number format with exactly `decimals` decimals in en-US grouping, made once per count.
const formats = new Map<number, Intl.NumberFormat>();

export function fixedFormat(decimals: number): Intl.NumberFormat {
  let format = formats.get(decimals);
  if (!format) {
    format = new Intl.NumberFormat('en-US', {
      minimumFractionDigits: decimals,
      maximumFractionDigits: decimals,
    });
    formats.set(decimals, format);
  }
  return format;
}
