// Event highlights: what is happening, built from the macro calendar, the crypto news and large
// liquidations. Reports of one event are clustered (same link, same attacked actor within 6 hours,
// same story family within 24 hours) and every highlight is ranked. Pure functions: the market
// screen's carousel and the home broadcast build from the same inputs.
import { macroImpactText, visibleMacroEvents } from './macroCalendar';
import type { MacroEvent, NewsItem, RelatedSource } from './newsRecords';
import {
  ATTACK_WORDS,
  FAMILY_STAGES,
  KNOWN_FAMILIES,
  LEADING_ACTOR,
  NAMED_ACTOR,
  REPEAT_WORDS,
  REPORT_STAGE,
} from './eventTerms';
import { formatBeijing } from './newsTime';

const MINUTE_MS = 60_000;
const HOUR_MS = 3_600_000;
const DAY_MS = 86_400_000;
const ACTOR_WINDOW_MS = 6 * HOUR_MS;
const FAMILY_WINDOW_MS = DAY_MS;
const MAJOR_LIQUIDATION_USD = 1_000_000;
const MAX_HIGHLIGHTS = 30;
const MAX_MAJOR_LIQUIDATIONS = 100;
const SKIPPED_TOPICS = new Set(['price', 'roundup', 'excluded']);

export type HighlightCategory = 'macro' | 'policy' | 'risk' | 'industry';

export interface EventHighlight {
  id: string;
  kind: 'macro' | 'news' | 'liquidation';
  category: HighlightCategory;
  rank: number;
  score: number;
  time: number; // ms: the release, the newest report or the liquidation
  title: string;
  summary: string;
  badge?: string; // macro items
  minutesAhead?: number; // upcoming macro items: the number in the badge
  event?: MacroEvent; // macro items
  article?: NewsItem; // news items, with the sources of every report of the cluster
  detail?: string; // liquidation items
}

export interface LiquidationRecord {
  id?: unknown;
  symbol?: unknown;
  side?: unknown;
  notional_usd?: unknown;
  exchange?: unknown;
  exchange_label?: unknown;
  ts_ms?: unknown;
  [field: string]: unknown;
}

// "刚刚", "<n>分钟前", "<n>小时前" (a time ahead of now reads as just now).
export function relativeAge(time: number, now: number): string {
  const age = now - time;
  if (!(age >= MINUTE_MS)) return '刚刚';
  // The number and the unit are separate texts: a number joined into one template would hide the
  // unit from the English dictionary.
  if (age < HOUR_MS) return String(Math.floor(age / MINUTE_MS)) + '分钟前';
  return String(Math.floor(age / HOUR_MS)) + '小时前';
}

const TRACKING = (name: string) => {
  const lower = name.toLowerCase();
  return lower === 'utm' || lower.startsWith('utm_') || lower === 'fbclid' || lower === 'gclid';
};

// One spelling per article address: http(s) only, without fragment and tracking parameters, the
// host without "www.", the path without a trailing "/", then the remaining query. Null otherwise.
export function canonicalNewsUrl(value: unknown): string | null {
  if (typeof value !== 'string' || value.trim() === '') return null;
  let url: URL;
  try {
    url = new URL(value.trim());
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  const kept = [...url.searchParams].filter(([name]) => !TRACKING(name));
  const query = new URLSearchParams(kept).toString();
  const host = url.hostname.replace(/^www\./i, '');
  const path = url.pathname.replace(/\/+$/, '');
  return host + path + (query ? `?${query}` : '');
}

// The attacked actor of a security report ("<name>:attack"), or null.
export function attackActorKey(article: Pick<NewsItem, 'topic' | 'title'>): string | null {
  if (article.topic !== 'security') return null;
  const title = article.title ?? '';
  if (!ATTACK_WORDS.test(title) || REPEAT_WORDS.test(title)) return null;
  if (NAMED_ACTOR.pattern.test(title)) return NAMED_ACTOR.key;
  const leading = LEADING_ACTOR.exec(title);
  if (!leading?.[1]) return null;
  return `${leading[1].toLowerCase().replace(/\s+/g, '-')}:attack`;
}

// The running story an article belongs to ("<family>:<stage>"), or null.
export function eventFamilyKey(
  article: Pick<NewsItem, 'title' | 'summary'> & { event_family?: string },
): string | null {
  if (article.event_family) return article.event_family;
  const text = `${article.title ?? ''} ${article.summary ?? ''}`.toLowerCase();
  const family = KNOWN_FAMILIES.find((known) =>
    known.groups.every((group) => group.some((term) => text.includes(term.toLowerCase()))),
  );
  if (!family) return null;
  const stage = FAMILY_STAGES.find((entry) => entry.pattern.test(text))?.stage ?? REPORT_STAGE;
  return `${family.key}:${stage}`;
}

// ---- macro items ------------------------------------------------------------------------------

function macroItem(event: MacroEvent, now: number): EventHighlight | null {
  const release = Date.parse(event.release_at);
  if (!Number.isFinite(release)) return null;
  const valueOr = (value: string) => value || '—';
  let rank: number;
  let badge: string;
  let minutesAhead: number | undefined;
  if (event.status === 'published' && event.actual) {
    rank = 95;
    badge = '已公布';
  } else if (event.status === 'scheduled' && release - now >= 0 && release - now <= HOUR_MS) {
    rank = 100;
    minutesAhead = Math.ceil((release - now) / MINUTE_MS);
    badge = String(minutesAhead) + '分钟后';
  } else if (event.status === 'awaiting_official_result' && now - release <= HOUR_MS) {
    rank = 90;
    badge = '结果待同步';
  } else {
    return null;
  }
  const summary =
    rank === 95
      ? `实际 ${event.actual} · 预期 ${valueOr(event.forecast)}`
      : `${event.time ? `${event.time}（北京时间） · ` : ''}前值 ${valueOr(event.previous)} · 预期 ${valueOr(event.forecast)}`;
  return {
    id: `macro:${event.id}`,
    kind: 'macro',
    category: 'macro',
    rank,
    score: rank,
    time: release,
    title: event.title,
    summary,
    badge,
    minutesAhead,
    event,
  };
}

// ---- news clusters -----------------------------------------------------------------------------

interface Cluster {
  time: number;
  reports: NewsItem[];
  links: Set<string>;
  actors: Set<string>;
  families: Set<string>;
}

function newestFirst(
  a: { published_ms: number; id: string },
  b: { published_ms: number; id: string },
): number {
  return b.published_ms - a.published_ms || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

function linksOf(article: NewsItem): string[] {
  return [article.url, ...article.related_sources.map((source) => source.url)]
    .map(canonicalNewsUrl)
    .filter((link): link is string => link !== null);
}

function clusterNews(news: readonly NewsItem[], now: number): Cluster[] {
  const clusters: Cluster[] = [];
  const usable = news.filter(
    (item) =>
      item.id &&
      item.title &&
      Number.isFinite(item.published_ms) &&
      item.published_ms <= now &&
      now - item.published_ms <= DAY_MS &&
      !SKIPPED_TOPICS.has(item.topic),
  );
  for (const article of [...usable].sort(newestFirst)) {
    const links = linksOf(article);
    const actor = attackActorKey(article);
    const family = eventFamilyKey(article);
    const near = (cluster: Cluster, window: number) =>
      Math.abs(cluster.time - article.published_ms) <= window;
    const joined = clusters.find(
      (cluster) =>
        links.some((link) => cluster.links.has(link)) ||
        (actor !== null && cluster.actors.has(actor) && near(cluster, ACTOR_WINDOW_MS)) ||
        (family !== null && cluster.families.has(family) && near(cluster, FAMILY_WINDOW_MS)),
    );
    const cluster = joined ?? {
      time: article.published_ms,
      reports: [],
      links: new Set<string>(),
      actors: new Set<string>(),
      families: new Set<string>(),
    };
    if (!joined) clusters.push(cluster);
    cluster.reports.push(article);
    for (const link of links) cluster.links.add(link);
    if (actor) cluster.actors.add(actor);
    if (family) cluster.families.add(family);
  }
  return clusters;
}

const CATEGORY_OF_TOPIC: Record<string, HighlightCategory> = {
  regulation: 'policy',
  security: 'risk',
  macro: 'macro',
};
const RANK_OF_TOPIC: Record<string, number> = { security: 75, regulation: 70 };

// The reports of a cluster as sources, then the further sources they name. A source is a
// publisher at an address: the same address from two publishers counts twice (two reports of one
// story), the same publisher's address once however it is spelled.
function clusterSources(reports: readonly NewsItem[]): { sources: RelatedSource[]; reportCount: number } {
  const seen = new Set<string>();
  const sources: RelatedSource[] = [];
  const add = (source: RelatedSource) => {
    const link = canonicalNewsUrl(source.url);
    const key = `${source.source}\u0000${link}`;
    if (link === null || seen.has(key)) return false;
    seen.add(key);
    sources.push(source);
    return true;
  };
  let reportCount = 0;
  for (const report of reports) {
    const added = add({
      url: report.url,
      source: report.source,
      title: report.title,
      summary: report.summary,
      published_ms: report.published_ms,
    });
    if (added) reportCount += 1;
  }
  for (const report of reports) for (const source of report.related_sources) add(source);
  return { sources, reportCount };
}

function newsItem(cluster: Cluster, now: number): EventHighlight {
  const first = cluster.reports[0] as NewsItem;
  const { sources, reportCount } = clusterSources(cluster.reports);
  const rank = RANK_OF_TOPIC[first.topic] ?? 55;
  const count = reportCount > 1 ? ` · ${reportCount}个来源` : '';
  return {
    id: `news:${first.id}`,
    kind: 'news',
    category: CATEGORY_OF_TOPIC[first.topic] ?? 'industry',
    rank,
    score: rank - ((now - cluster.time) / HOUR_MS) * 4,
    time: cluster.time,
    title: first.title,
    summary: `${first.source || '市场快讯'} · ${relativeAge(cluster.time, now)}${count}`,
    article: { ...first, related_sources: sources },
  };
}

// ---- liquidations ------------------------------------------------------------------------------

const amountOf = (record: LiquidationRecord) =>
  typeof record.notional_usd === 'number' ? record.notional_usd : Number(record.notional_usd);
const timeOf = (record: LiquidationRecord) => (typeof record.ts_ms === 'number' ? record.ts_ms : NaN);
const idOf = (record: LiquidationRecord) =>
  typeof record.id === 'string' || (typeof record.id === 'number' && Number.isFinite(record.id))
    ? String(record.id)
    : '';

function isMajor(record: LiquidationRecord, now: number): boolean {
  const time = timeOf(record);
  return (
    idOf(record) !== '' &&
    (record.side === 'long' || record.side === 'short') &&
    Number.isFinite(time) &&
    time <= now &&
    now - time <= HOUR_MS &&
    amountOf(record) >= MAJOR_LIQUIDATION_USD
  );
}

// The large liquidations of the last hour, one per id (the last wins), newest first, at most 100.
export function majorLiquidations(records: readonly LiquidationRecord[], now: number): LiquidationRecord[] {
  const byId = new Map<string, LiquidationRecord>();
  for (const record of records) if (isMajor(record, now)) byId.set(idOf(record), record);
  return [...byId.values()]
    .sort((a, b) => timeOf(b) - timeOf(a) || (idOf(a) < idOf(b) ? -1 : idOf(a) > idOf(b) ? 1 : 0))
    .slice(0, MAX_MAJOR_LIQUIDATIONS);
}

// "1.50亿" from 10^8 up, else "<n>万", both with two decimals.
export function liquidationAmountText(usd: number): string {
  return usd >= 1e8 ? `${(usd / 1e8).toFixed(2)}亿` : `${(usd / 1e4).toFixed(2)}万`;
}

function liquidationItem(record: LiquidationRecord, now: number): EventHighlight {
  const time = timeOf(record);
  const symbol = typeof record.symbol === 'string' ? record.symbol : '';
  const base = symbol.replace(/USDT$/, '');
  const title = `${base} ${record.side === 'long' ? '多单' : '空单'}大额爆仓`;
  const amount = liquidationAmountText(amountOf(record));
  const label = typeof record.exchange_label === 'string' ? record.exchange_label : '';
  const exchange = typeof record.exchange === 'string' ? record.exchange : '';
  const source = label || exchange || '公开来源';
  const detail = [
    title,
    `金额 ${amount} USD`,
    `来源 ${source}`,
    `发生时间 ${formatBeijing(time, 'date-time')}`,
    '',
    '公开合约强平记录，采集可能不完整。',
  ].join('\n');
  return {
    id: `liquidation:${idOf(record)}`,
    kind: 'liquidation',
    category: 'risk',
    rank: 80,
    score: 80 - ((now - time) / HOUR_MS) * 8,
    time,
    title,
    summary: `${amount} USD · ${source} · ${relativeAge(time, now)}`,
    detail,
  };
}

// ---- the whole list -----------------------------------------------------------------------------

function compareHighlights(a: EventHighlight, b: EventHighlight): number {
  const aMacro = a.kind === 'macro';
  const bMacro = b.kind === 'macro';
  if (aMacro !== bMacro) return aMacro ? -1 : 1;
  if (aMacro) {
    if (a.rank !== b.rank) return b.rank - a.rank;
    const byTime = a.rank === 100 ? a.time - b.time : b.time - a.time;
    if (byTime !== 0) return byTime;
  } else {
    if (a.score !== b.score) return b.score - a.score;
    if (a.time !== b.time) return b.time - a.time;
  }
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

export function buildEventHighlights(
  macro: readonly MacroEvent[],
  news: readonly NewsItem[],
  liquidations: readonly LiquidationRecord[],
  now: number,
): EventHighlight[] {
  const items: EventHighlight[] = [];
  for (const event of visibleMacroEvents(macro, now)) {
    const item = macroItem(event, now);
    if (item) items.push(item);
  }
  for (const cluster of clusterNews(news, now)) items.push(newsItem(cluster, now));
  const seen = new Set<string>();
  for (const record of liquidations) {
    if (!isMajor(record, now) || seen.has(idOf(record))) continue;
    seen.add(idOf(record));
    items.push(liquidationItem(record, now));
  }
  return items.sort(compareHighlights).slice(0, MAX_HIGHLIGHTS);
}

// ---- the fields a highlight card shows ----------------------------------------------------------

const TAG_OF_CATEGORY: Record<HighlightCategory, string> = {
  policy: '政策',
  risk: '安全',
  industry: '行业',
  macro: '宏观',
};

export interface HighlightFields {
  heading: string;
  tag: string; // an interface text
  deck: string;
  foot: string;
}

export function highlightFields(item: EventHighlight, now: number): HighlightFields {
  const tag =
    item.kind === 'macro'
      ? '宏观'
      : item.kind === 'liquidation'
        ? '爆仓'
        : (TAG_OF_CATEGORY[item.category] ?? '事件');
  const deck =
    item.kind === 'macro' && item.event ? macroImpactText(item.event) : item.article?.summary || item.summary;
  const foot = item.kind === 'news' ? relativeAge(item.time, now) : item.summary;
  return { heading: item.title, tag, deck, foot };
}
