// The joint schools (ICT/SMC, 裸K, 道氏) answer with a long multi-period report full of audit trails
// and plan arithmetic that the plan cards already show. The panel reads a short digest of it: the
// explanatory lines, the cautions and the notices that a plan has run out. The line classes below are
// the service's own wording and must stay exactly as they are.
import { SCHOOL_DOW, SCHOOL_ICT, SCHOOL_NAKED_K } from './reportTerms';

interface Section {
  title: string;
  level: number;
  lines: string[];
}

const EXECUTION_TITLE =
  /进攻与后续路径|进场、失效与后续路径|前方路径|止盈止损|执行与撤销|怎样采用|新手执行清单|标准执行方案|条件交易计划|条件式执行|数据与|风险说明|风险提示|免责声明/;
const AUDIT_LINE =
  /可复算证据|确定性引擎在原始|本次画布展示|模型复核|模型未|没有为凑|净RR|风险距离约|扫描来源|投影组件|前置比例|^比例：|^已通过|^已确认 [A-Z]-|^X-A-|^X=|^A=|^数据范围：|^摆动点：|^已逐一检查|^分析要求：/;
const PLAN_LINE =
  /^(?:上破|跌破|多头方案|空头方案)|第一关注目标|第一目标|分批目标|结构止损|^入场参考|^进场\s|^止损\s|^途中观察|^途中反应|^主目标|^延伸目标/;
const CAUTION_LINE =
  /数据不足|数据缺失|样本不足|数据过期|已到期|已失效|已被越过|重新解盘|新快照|暂未形成|没有完整|没有通过|未通过|当前没有|^淘汰结论：/;
const EXPIRY_LINE = /(?:条件|计划).*已到期|原风险边界已被越过|报价已离开|价格已到原等待区域/;

const HEADING = /^\s*(#{1,6})\s+(.+?)(?:\s+#+)?\s*$/;
const LIST_MARKER = /^(?:[-*]\s|\d+\.\s)/;
const DECISION_ZONE = '价格对应的决策区';

const PLAIN_WORDING: ReadonlyArray<readonly [string, string]> = [
  ['订单块OB', '订单块（推动价格离开的区域）'],
  ['公允价值缺口FVG', '失衡区（价格快速经过、成交不充分的区域）'],
  ['潜在反转区 PRZ', '潜在反转区'],
  ['进攻方向', '预案方向'],
  ['寻找进攻', '寻找机会'],
];
const MARGIN_EXCUSE = '；这条边界在选定进场前由结构确定，没有为凑盈亏比往内压';

function plainWording(line: string): string {
  let text = line;
  for (const [from, to] of PLAIN_WORDING) text = text.replaceAll(from, to);
  return text.replace(MARGIN_EXCUSE, '');
}

function splitSections(text: string): Section[] {
  const sections: Section[] = [{ title: '', level: 0, lines: [] }];
  for (const raw of text.replace(/\r\n?/g, '\n').split('\n')) {
    const heading = HEADING.exec(raw);
    if (heading?.[1] !== undefined && heading[2] !== undefined) {
      sections.push({ title: heading[2].trim(), level: heading[1].length, lines: [] });
      continue;
    }
    const line = raw.trim().replace(LIST_MARKER, '').replaceAll('**', '').trim();
    if (line !== '') sections.at(-1)?.lines.push(line);
  }
  return sections;
}

const isExecution = (section: Section) => EXECUTION_TITLE.test(section.title);
const isAuditOrPlan = (line: string) => AUDIT_LINE.test(line) || PLAN_LINE.test(line);

interface JointRules {
  title: string;
  keeps(line: string): boolean;
  fromExecution: RegExp;
}

const ICT_RULES: JointRules = {
  title: '### ICT/SMC · 盘面解读',
  keeps: (line) => !isAuditOrPlan(line) && !line.startsWith(DECISION_ZONE),
  fromExecution: EXPIRY_LINE,
};

const NAKED_K_RULES: JointRules = {
  title: '### 裸K · 盘面结论',
  keeps: (line) => !isAuditOrPlan(line),
  fromExecution: CAUTION_LINE,
};

function sectionDigest(sections: Section[], rules: JointRules): string {
  const emitted: string[] = [];
  for (const section of sections) {
    if (isExecution(section)) continue;
    const lines = section.lines.filter(rules.keeps);
    if (lines.length === 0) continue;
    if (section.title !== '' && section.level >= 3) emitted.push(`#### ${section.title}`, '');
    for (const line of lines) emitted.push(plainWording(line), '');
  }
  for (const section of sections.filter(isExecution)) {
    for (const line of section.lines)
      if (rules.fromExecution.test(line)) emitted.push(plainWording(line), '');
  }
  return emitted.length === 0 ? '' : [rules.title, '', ...emitted].join('\n').trim();
}

const DOW_TITLE = '### 道氏 · 盘面结论';
const DOW_LEAD = '区分主要趋势和短线反弹回落，观察趋势是否延续。';
// The explanatory paragraphs stop at three, or once they hold this many characters together.
const DOW_PARAGRAPHS = 3;
const DOW_CHARACTERS = 340;

function titled(sections: Section[], ...titles: string[]): Section | undefined {
  return sections.find((section) => titles.includes(section.title));
}

function dowDigest(sections: Section[]): string {
  const paragraphs: string[] = [];
  const add = (text: string) => {
    const paragraph = plainWording(text);
    if (paragraph !== '' && !paragraphs.includes(paragraph)) paragraphs.push(paragraph);
  };

  const situation = titled(sections, '当前盘面', '盘面走到哪一步');
  if (situation) {
    const firstSentences = situation.lines.map((line) => line.split('。')[0] ?? '').filter(Boolean);
    if (firstSentences.length > 0) add(`${firstSentences.join('；')}。`);
    const why = titled(sections, '本视角为什么选这里', '为什么采用这笔预案');
    const reasons = why
      ? why.lines.filter(
          (line) =>
            !AUDIT_LINE.test(line) && !line.startsWith(DECISION_ZONE) && !line.startsWith('本次交易的是'),
        )
      : (titled(sections, '当前位置', '当前安排')?.lines ?? []);
    reasons.slice(0, 2).forEach(add);
  } else {
    const roomLeft = () =>
      paragraphs.length < DOW_PARAGRAPHS &&
      (paragraphs.length === 0 || paragraphs.join('').length < DOW_CHARACTERS);
    const groups: Section[][] = [
      [sections[0], sections.find((section) => section.level === 1 || section.level === 2)].filter(
        (section): section is Section => section !== undefined,
      ),
      ...['当前结构', '综合判断', '确认与边界', '三层趋势'].map((title) =>
        sections.filter((section) => section.title === title),
      ),
    ];
    for (const group of groups) {
      for (const section of group) {
        for (const line of section.lines.filter((line) => !isAuditOrPlan(line)).slice(0, 2)) {
          if (roomLeft()) add(line);
        }
      }
    }
    if (paragraphs.length === 0) {
      for (const section of sections.filter((section) => !isExecution(section))) {
        const first = section.lines.find((line) => !isAuditOrPlan(line));
        if (first !== undefined && paragraphs.length < 2) add(first);
      }
    }
  }

  for (const section of sections.filter((section) => !isExecution(section))) {
    for (const line of section.lines) {
      if (!CAUTION_LINE.test(line) || isAuditOrPlan(line)) continue;
      const caution = plainWording(line);
      if (!paragraphs.some((paragraph) => paragraph.includes(caution))) add(line);
    }
  }
  for (const section of sections) section.lines.filter((line) => EXPIRY_LINE.test(line)).forEach(add);

  if (paragraphs.length === 0) return '';
  return [DOW_TITLE, '', DOW_LEAD, '', ...paragraphs.flatMap((paragraph) => [paragraph, ''])]
    .join('\n')
    .trim();
}

// The digest Markdown of a joint school's report, or empty (other schools, nothing to show).
export function reportDigest(text: string, school: string): string {
  if (typeof text !== 'string') return '';
  if (school !== SCHOOL_ICT && school !== SCHOOL_NAKED_K && school !== SCHOOL_DOW) return '';
  const sections = splitSections(text);
  const hasTitle = (title: string) => sections.some((section) => section.title === title);
  if (hasTitle('盘面总览') && hasTitle('多周期怎么配合')) return text.trim();
  if (school === SCHOOL_DOW) return dowDigest(sections);
  return sectionDigest(sections, school === SCHOOL_ICT ? ICT_RULES : NAKED_K_RULES);
}

type Loose = Record<string, unknown>;

const asRecord = (value: unknown): Loose | undefined =>
  value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Loose) : undefined;

// The report text of an analysis: from the first present of its presentation, reference and chan
// originals, the display report or else the report; empty when none is a text.
export function reportTextOf(analysis: unknown): string {
  const record = asRecord(analysis);
  const holder = ['presentation', 'reference_original', 'chan_original']
    .map((key) => asRecord(record?.[key]))
    .find((value) => value !== undefined);
  for (const key of ['display_report', 'report']) {
    const text = holder?.[key];
    if (typeof text === 'string' && text !== '') return text;
  }
  return '';
}
