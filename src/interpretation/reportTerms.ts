// The service writes each school's technical vocabulary (BOS, PRZ, Wyckoff event codes, house terms)
// into its prose and labels; the interface shows the application's plain Chinese terms instead.
// Prose keeps the original code in brackets after the term ("顺势破位（BOS）"), labels get the term
// alone. Word boundaries are JavaScript's ASCII ones, so a code touching Han text ("BOS后回踩") is
// still a word. Every expression is compiled once, here; the order of the replacements is part of
// their meaning (PSY before PS, LPSY before LPS).

import { SCHOOLS } from './board';

export const [
  SCHOOL_ICT,
  SCHOOL_NAKED_K,
  SCHOOL_DOW,
  SCHOOL_CHAN,
  SCHOOL_WYCKOFF,
  SCHOOL_HARMONIC,
  SCHOOL_PATTERNS,
  SCHOOL_WAVES,
  SCHOOL_GANN,
] = SCHOOLS;

export interface TermsContext {
  school: string;
  pattern?: string;
}

type Replacer = (text: string, short: boolean, context: TermsContext) => string;

// Every whole-word occurrence of `code` becomes `term` (labels) or `term（code）` (prose), unless
// the text right before it already reads `term（`.
function wordTerm(code: string, term: string, flags = 'g'): Replacer {
  const pattern = new RegExp(`\\b${code}\\b`, flags);
  const guard = `${term}（`;
  return (text, short) =>
    text.replace(pattern, (matched: string, offset: number, whole: string) => {
      if (whole.slice(0, offset).endsWith(guard)) return matched;
      return short ? term : `${term}（${matched}）`;
    });
}

function everyLiteral(from: string, to: string): Replacer {
  return (text) => text.replaceAll(from, to);
}

function firstLiteral(from: string, to: string): Replacer {
  return (text) => text.replace(from, to);
}

function everyMatch(pattern: RegExp, to: string): Replacer {
  return (text) => text.replace(pattern, to);
}

function shortOnly(replacer: Replacer): Replacer {
  return (text, short, context) => (short ? replacer(text, short, context) : text);
}

// ---- 威科夫 ----

const WYCKOFF_EVENTS: Readonly<Record<string, string>> = {
  PS: '承接初现',
  PSY: '供给初现',
  SC: '抛压高潮',
  BC: '买盘高潮',
  ST: '区间复测',
  Test: '缩量复测',
  Spring: '下探回收',
  UTAD: '上冲回落',
  SOS: '强势上破',
  SOW: '弱势下破',
  LPS: '回踩承接',
  LPSY: '回升受阻',
};

function wyckoffEventTerm(code: string, pattern: string | undefined): string {
  if (code !== 'AR') return WYCKOFF_EVENTS[code] ?? code;
  if (pattern === 'accumulation') return '首次回升';
  if (pattern === 'distribution') return '首次回落';
  return '首次反应';
}

const WYCKOFF_PHASES: Readonly<Record<string, string>> = {
  A: '止势阶段',
  B: '区间构筑',
  C: '边界试探',
  D: '方向显露',
  E: '趋势展开',
};

const WYCKOFF_CHINESE_NAMES: ReadonlyArray<readonly [string, string]> = [
  ['初步支撑', 'PS'],
  ['初步供应', 'PSY'],
  ['恐慌抛售', 'SC'],
  ['抛售高潮', 'SC'],
  ['抢购高潮', 'BC'],
  ['二次测试', 'ST'],
  ['缩量确认', 'Test'],
  ['假跌破后收回', 'Spring'],
  ['假上破后回落', 'UTAD'],
  ['放量上破', 'SOS'],
  ['放量下破', 'SOW'],
  ['回踩支撑', 'LPS'],
  ['反抽受压', 'LPSY'],
];

const WYCKOFF_LABEL = /^(PSY|PS|SC|BC|AR|ST|Test|Spring|UTAD|SOS|SOW|LPSY|LPS)\s*(?:[·:：]|$)/;
const WYCKOFF_LABEL_STATE = /·\s*(待收盘|待确认|候选|暂定|已失效)\s*$/;
const WYCKOFF_PHASE = /\bPhase\s*([A-E])\b/g;

function wyckoffLabel(text: string, pattern: string | undefined): string | null {
  const event = WYCKOFF_LABEL.exec(text);
  if (!event?.[1]) return null;
  const state = WYCKOFF_LABEL_STATE.exec(text);
  return wyckoffEventTerm(event[1], pattern) + (state ? `·${state[1]}` : '');
}

function wyckoff(text: string, short: boolean, context: TermsContext): string {
  if (short) {
    const label = wyckoffLabel(text, context.pattern);
    if (label !== null) return label;
  }
  let result = text;
  for (const [name, code] of WYCKOFF_CHINESE_NAMES)
    result = result.replaceAll(name, wyckoffEventTerm(code, undefined));
  result = result.replaceAll('自动反应', wyckoffEventTerm('AR', context.pattern));
  result = result.replace(WYCKOFF_PHASE, (_matched: string, letter: string) => {
    const term = WYCKOFF_PHASES[letter] ?? letter;
    return short ? term : `${term}（${letter}阶段）`;
  });
  return result.replaceAll('区间上沿', '区间上界').replaceAll('区间下沿', '区间下界');
}

// ---- 裸K / 道氏 ----

const SWINGS: Replacer[] = [
  wordTerm('HH', '高点抬高'),
  wordTerm('HL', '低点抬高'),
  wordTerm('LH', '高点下移'),
  wordTerm('LL', '低点下移'),
  everyLiteral('支撑区', '支撑带'),
  everyLiteral('阻力区', '压力带'),
  everyLiteral('趋势保护位', '趋势防线'),
  everyLiteral('顶分型', '顶部分型'),
  everyLiteral('底分型', '底部分型'),
];

// ---- ICT/SMC ----

const ICT: Replacer[] = [
  wordTerm('CHOCH', '转向破位', 'gi'),
  wordTerm('BOS', '顺势破位'),
  wordTerm('FVG', '三K失衡'),
  shortOnly(everyMatch(/\bOB(?:（Order Block）)?/g, '订单块区域')),
  shortOnly(everyMatch(/\bBreaker\b/g, '破坏块')),
  everyMatch(/订单块(?!区域)/g, '订单块区域'),
  wordTerm('BSL', '上侧流动性'),
  wordTerm('SSL', '下侧流动性'),
  wordTerm('EQ', '区间均衡位'),
  shortOnly(everyMatch(/\s*·\s*open/g, '·未扫过')),
  shortOnly(firstLiteral('ICT 市场结构', '价格结构')),
  shortOnly(everyMatch(/(看涨|看跌)\s+/g, '$1')),
  shortOnly(everyMatch(/^\[([^\]]*)\]\s*([\s\S]*)$/, '$2·$1')),
];

// ---- 缠论 ----

const CHAN: Replacer[] = [
  everyLiteral('顶分型', '顶部分型'),
  everyLiteral('底分型', '底部分型'),
  everyLiteral('中枢区间', '中枢重叠区'),
  everyLiteral('中枢区域', '中枢重叠区'),
  everyMatch(/中枢(?!重叠区)/g, '中枢重叠区'),
  shortOnly((text) => (text === '已确认笔' ? '确认笔序列' : text)),
];

// ---- 谐波形态 ----

const HARMONIC: Replacer[] = [
  wordTerm('PRZ', '反转观察区'),
  everyMatch(/反转区/g, '反转观察区'),
  everyMatch(/预计\s*D|D\?\s*预测/g, 'D位候选'),
  everyMatch(/C\?\s*预测/g, 'C位候选'),
];

// ---- 波浪理论 ----

const WAVES: Replacer[] = [
  everyLiteral('浪型候选', '候选浪序'),
  everyLiteral('备选浪型', '备选浪序'),
  everyLiteral('兜底计数', '补充浪序'),
  shortOnly(everyMatch(/\bFib\b/g, '斐波比')),
];

// ---- 江恩 ----

const GANN: Replacer[] = [
  everyLiteral('时间窗口', '时间观察窗'),
  // Digits around "1x1" belong to another ratio ("21x15"), which is not the 1×1 line.
  shortOnly(everyMatch(/(?:江恩\s*)?(?<!\d)1[x×]1(?!\d)(?!基准线)/g, '1×1基准线')),
  shortOnly(everyMatch(/江恩\s*(\d+)\s*[x×]\s*(\d+)/g, '$1×$2角度线')),
  shortOnly(firstLiteral('江恩方格', '周期方格')),
  shortOnly(firstLiteral('轮中轮', '嵌套方格')),
  shortOnly(everyMatch(/周期方格\s*·\s*(\d+)\s*Bar/gi, '周期方格·$1根')),
];

// ---- 形态学 ----

const PATTERNS: Replacer[] = [
  everyMatch(/颈线(?!参考)/g, '颈线参考'),
  everyMatch(/(?:形态)?测距目标/g, '形态测距目标'),
  firstLiteral('阻力边界', '压力边界'),
];

const GLOSSARIES: ReadonlyMap<string, Replacer[]> = new Map([
  [SCHOOL_WYCKOFF, [wyckoff]],
  [SCHOOL_NAKED_K, SWINGS],
  [SCHOOL_DOW, SWINGS],
  [SCHOOL_ICT, ICT],
  [SCHOOL_CHAN, CHAN],
  [SCHOOL_HARMONIC, HARMONIC],
  [SCHOOL_WAVES, WAVES],
  [SCHOOL_GANN, GANN],
  [SCHOOL_PATTERNS, PATTERNS],
]);

// `short` is for labels (drawing labels, chart tags), prose otherwise. Non-texts pass unchanged.
export function translateTerms<T>(text: T, context: TermsContext, short: boolean): T {
  if (typeof text !== 'string') return text;
  const glossary = GLOSSARIES.get(context.school);
  if (!glossary) return text;
  let result: string = text;
  for (const replace of glossary) result = replace(result, short, context);
  return result as T;
}

// ---- whole objects ----

const TEXT_KEYS: ReadonlySet<string> = new Set([
  'summary',
  'label',
  'caption',
  'text',
  'report',
  'display_report',
  'reason',
  'reasons',
  'details',
  'trigger',
  'invalidation',
  'message',
  'note',
  'notes',
  'risk_notes',
  'bull_factors',
  'bear_factors',
  'confirmation',
  'confirmation_rule',
  'execution_rule',
  'basis',
  'target_basis',
  'planning_warning',
  'scenario_role',
  'rationale',
]);

// Members the translation never enters: raw engine output, drawings, the conversation.
const SKIPPED_KEYS: ReadonlySet<string> = new Set([
  'result',
  'snapshot',
  'drawing_patch',
  'drawingPatch',
  'source_action',
  'model',
  'messages',
]);

function walkFields(value: unknown, context: TermsContext, isText: boolean): unknown {
  if (typeof value === 'string') return isText ? translateTerms(value, context, false) : value;
  if (Array.isArray(value)) return value.map((item: unknown) => walkFields(item, context, isText));
  if (value !== null && typeof value === 'object') {
    const copy: Record<string, unknown> = {};
    for (const [key, member] of Object.entries(value as Record<string, unknown>)) {
      copy[key] = SKIPPED_KEYS.has(key) ? member : walkFields(member, context, TEXT_KEYS.has(key));
    }
    return copy;
  }
  return value;
}

// A copy of an analysis (or any object) whose prose members read in the application's terms.
export function translateFields<T>(value: T, context: TermsContext): T {
  return walkFields(value, context, false) as T;
}

const ICT_WORDING: ReadonlyArray<readonly [string, string]> = [
  ['回踩挂多', '回踩做多'],
  ['反弹挂空', '反弹做空'],
  ['提前挂单参考', '计划入场参考'],
];

function softenDeep(value: unknown): unknown {
  if (typeof value === 'string') {
    let text = value;
    for (const [from, to] of ICT_WORDING) text = text.replaceAll(from, to);
    return text;
  }
  if (Array.isArray(value)) return value.map(softenDeep);
  if (value !== null && typeof value === 'object') {
    const copy: Record<string, unknown> = {};
    for (const [key, member] of Object.entries(value as Record<string, unknown>))
      copy[key] = softenDeep(member);
    return copy;
  }
  return value;
}

// ICT/SMC plans speak of resting orders; the interface words them as planned entries.
export function softenIctWording<T>(value: T, school: unknown): T {
  return school === SCHOOL_ICT ? (softenDeep(value) as T) : value;
}

// ---- the context of a text ----

type Loose = Record<string, unknown>;

const asRecord = (value: unknown): Loose | undefined =>
  value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Loose) : undefined;

const textOf = (value: unknown): string | undefined =>
  typeof value === 'string' && value !== '' ? value : undefined;

function candidateFor(original: Loose | undefined, drawing: Loose | undefined): Loose | undefined {
  const structures = asRecord(asRecord(asRecord(original?.result)?.theoryResult)?.structures);
  const candidates = Array.isArray(structures?.candidates)
    ? structures.candidates.map(asRecord).filter((item): item is Loose => item !== undefined)
    : [];
  const sourceId = textOf(drawing?.source_drawing_id);
  if (sourceId !== undefined) {
    const containsId = (item: Loose | undefined) => {
      const id = item?.id;
      return (typeof id === 'string' || typeof id === 'number') && sourceId.includes(String(id));
    };
    const matched = candidates.find(
      (candidate) =>
        (Array.isArray(candidate.events) && candidate.events.some((event) => containsId(asRecord(event)))) ||
        containsId(candidate),
    );
    if (matched) return matched;
  }
  const selection = original?.review_selection;
  const selected = candidates.find((candidate) => selection !== undefined && candidate.id === selection);
  return selected ?? asRecord(structures?.primaryCandidate);
}

// The glossary context of a packet or an analysis, optionally narrowed to one of its drawings.
export function termsContextOf(source: unknown, drawing?: unknown): TermsContext {
  const record = asRecord(source);
  const original = asRecord(record?.reference_original);
  const shape = asRecord(drawing);
  const school = textOf(shape?.school) ?? textOf(record?.school) ?? textOf(original?.school) ?? '';
  const pattern = textOf(candidateFor(original, shape)?.pattern);
  return pattern === undefined ? { school } : { school, pattern };
}
