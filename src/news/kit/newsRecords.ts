// News items, article details and macro events as the interface keeps them, read from service
// answers. Everything here is service text: it is cleaned of control and direction-override
// characters on the way in and shown only as text, never as markup and never through `translate`.
import { isPlainRecord } from '../../core/cache/localStore';

export interface RelatedSource {
  url: string;
  source: string;
  title: string;
  summary: string;
  published_ms: number;
}

export interface NewsItem {
  id: string;
  title: string;
  summary: string;
  source: string;
  url: string;
  topic: string;
  published_ms: number;
  related_sources: RelatedSource[];
  coins: string[];
  event_family?: string;
  revision?: number;
}

export interface MacroMetric {
  indicator: string;
  label: string;
  previous: string;
  previous_source: string;
  forecast: string;
  forecast_source: string;
  actual: string;
  actual_source: string;
  prediction: string;
  prediction_source: string;
}

export interface MacroEvent {
  id: string;
  title: string;
  category: string;
  importance: string;
  status: string;
  date: string;
  date_cn: string;
  time: string;
  source_date: string;
  display_timezone: string;
  release_at: string;
  pin_until: string;
  published_at: string;
  previous: string;
  forecast: string;
  actual: string;
  prediction: string;
  value_label: string;
  period: string;
  why: string;
  metrics: MacroMetric[];
  source_name: string;
  source_url: string;
  pinned?: boolean;
}

// C0 and C1 controls, and the characters that mark or override writing direction (which could
// make a text read differently from what it is).
// eslint-disable-next-line no-control-regex -- the point is to find control characters
const CONTROLS = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/g;
const DIRECTION = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

// A text of several lines: line breaks stay (as "\n"), tabs become spaces.
export function cleanBlock(value: unknown): string {
  if (typeof value !== 'string' && typeof value !== 'number') return '';
  return String(value)
    .replace(/\r\n?/g, '\n')
    .replace(/\t/g, ' ')
    .replace(CONTROLS, '')
    .replace(DIRECTION, '');
}

// A one-line text: line breaks become spaces.
export function cleanLine(value: unknown): string {
  return cleanBlock(value).replace(/\n+/g, ' ').trim();
}

const finiteOr = (value: unknown, fallback: number) =>
  typeof value === 'number' && Number.isFinite(value) ? value : fallback;

// The address to link to: an http or https URL without user name or password, else null.
export function usableLink(value: unknown): string | null {
  if (typeof value !== 'string' || value.trim() === '') return null;
  let url: URL;
  try {
    url = new URL(value.trim());
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (url.username !== '' || url.password !== '') return null;
  return url.href;
}

export function readRelatedSources(value: unknown): RelatedSource[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isPlainRecord).map((source) => ({
    url: typeof source.url === 'string' ? source.url.trim() : '',
    source: cleanLine(source.source),
    title: cleanLine(source.title),
    summary: cleanLine(source.summary),
    published_ms: finiteOr(source.published_ms, NaN),
  }));
}

const COIN = /^[A-Z0-9]{1,28}$/;

export function readNewsItem(value: unknown): NewsItem | null {
  if (!isPlainRecord(value)) return null;
  const id =
    typeof value.id === 'number' && Number.isFinite(value.id) ? String(value.id) : cleanLine(value.id);
  const item: NewsItem = {
    id,
    title: cleanLine(value.title),
    summary: cleanLine(value.summary),
    source: cleanLine(value.source),
    url: typeof value.url === 'string' ? value.url.trim() : '',
    topic: typeof value.topic === 'string' ? value.topic : '',
    published_ms: finiteOr(value.published_ms, NaN),
    related_sources: readRelatedSources(value.related_sources),
    coins: Array.isArray(value.coins)
      ? value.coins.filter((coin): coin is string => typeof coin === 'string' && COIN.test(coin))
      : [],
  };
  const family = cleanLine(value.event_family);
  if (family) item.event_family = family;
  if (typeof value.revision === 'number' && Number.isFinite(value.revision)) item.revision = value.revision;
  return item;
}

// The news items of a list answer ({items: [...]}) or of a bare list; malformed entries left out.
export function readNewsItems(value: unknown): NewsItem[] {
  const list = isPlainRecord(value) ? value.items : value;
  if (!Array.isArray(list)) return [];
  return list.map(readNewsItem).filter((item): item is NewsItem => item !== null);
}

const text = (value: unknown) => cleanLine(value);

function readMetric(value: Record<string, unknown>): MacroMetric {
  return {
    indicator: text(value.indicator),
    label: text(value.label),
    previous: text(value.previous),
    previous_source: text(value.previous_source),
    forecast: text(value.forecast),
    forecast_source: text(value.forecast_source),
    actual: text(value.actual),
    actual_source: text(value.actual_source),
    prediction: text(value.prediction),
    prediction_source: text(value.prediction_source),
  };
}

export function readMacroEvent(value: unknown): MacroEvent | null {
  if (!isPlainRecord(value)) return null;
  const event: MacroEvent = {
    id: text(value.id),
    title: text(value.title) || text(value.event),
    category: text(value.category),
    importance: text(value.importance),
    status: text(value.status),
    date: text(value.date),
    date_cn: text(value.date_cn),
    time: text(value.time),
    source_date: text(value.source_date),
    display_timezone: text(value.display_timezone),
    release_at: text(value.release_at),
    pin_until: text(value.pin_until),
    published_at: text(value.published_at),
    previous: text(value.previous),
    forecast: text(value.forecast),
    actual: text(value.actual),
    prediction: text(value.prediction),
    value_label: text(value.value_label),
    period: text(value.period),
    why: cleanBlock(value.why).trim(),
    metrics: Array.isArray(value.metrics) ? value.metrics.filter(isPlainRecord).map(readMetric) : [],
    source_name: text(value.source_name),
    source_url: typeof value.source_url === 'string' ? value.source_url.trim() : '',
  };
  if (value.pinned === true) event.pinned = true;
  return event;
}

export function readMacroEvents(value: unknown): MacroEvent[] {
  const list = isPlainRecord(value) ? value.items : value;
  if (!Array.isArray(list)) return [];
  return list.map(readMacroEvent).filter((event): event is MacroEvent => event !== null);
}

const TOPIC_LABELS: Record<string, string> = {
  regulation: '政策',
  security: '安全',
  macro: '宏观',
  project: '项目',
  price: '行情',
  roundup: '综述',
};

// The label of a topic (an interface text, to be passed through `translate`).
export function topicLabel(topic: string): string {
  return TOPIC_LABELS[topic] ?? '加密新闻';
}
