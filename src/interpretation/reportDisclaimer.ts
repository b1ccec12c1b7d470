// A report's own risk and data sections give way to the application's one fixed disclaimer, which
// always closes the report. Fenced code is left alone: a "#" line inside it is not a heading.

export const REPORT_DISCLAIMER = '仅供参考，不构成投资建议。';

const RISK_TITLES: ReadonlySet<string> = new Set([
  '数据与风险',
  '数据与限制',
  '数据说明',
  '数据与不确定性',
  '风险说明',
  '风险提示',
  '免责声明',
]);

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const HEADING = /^(#{1,6}) +(.*?)(?: +#+)? *$/;
const STRUCTURE_NOTE = '本报告区分结构识别与涨跌预测，';

export function applyDisclaimer(report: string): string {
  if (typeof report !== 'string' || report === '') return '';
  const kept: string[] = [];
  let fence: string | null = null;
  // The level of the risk section being dropped, or 0 when none is.
  let dropping = 0;
  for (const line of report.replace(/\r\n?/g, '\n').split('\n')) {
    const fenceMark = FENCE.exec(line)?.[1]?.[0];
    if (fenceMark !== undefined) {
      if (fence === null) fence = fenceMark;
      else if (fence === fenceMark) fence = null;
      if (!dropping) kept.push(line);
      continue;
    }
    if (fence === null) {
      const heading = HEADING.exec(line);
      if (heading?.[1] !== undefined) {
        const level = heading[1].length;
        if (dropping && level <= dropping) dropping = 0;
        if (!dropping && RISK_TITLES.has((heading[2] ?? '').trim())) {
          dropping = level;
          continue;
        }
      }
      const trimmed = line.trim();
      if (trimmed.startsWith(STRUCTURE_NOTE) || trimmed === REPORT_DISCLAIMER) continue;
    }
    if (!dropping) kept.push(line);
  }
  const remainder = kept.join('\n').trim();
  return remainder === '' ? REPORT_DISCLAIMER : `${remainder}\n\n${REPORT_DISCLAIMER}`;
}
