// Small records for the news kit's tests.
import { readMacroEvent, readNewsItem, type MacroEvent, type NewsItem } from './newsRecords';

export function macroEvent(fields: Record<string, unknown>): MacroEvent {
  const event = readMacroEvent({ id: 'e', title: '事件', status: 'scheduled', ...fields });
  if (!event) throw new Error('bad event');
  return event;
}

export function article(fields: Record<string, unknown>): NewsItem {
  const item = readNewsItem({
    id: 'a',
    title: '标题',
    summary: '摘要',
    source: '链闻速递',
    url: 'https://news.example.com/a',
    topic: 'project',
    published_ms: 0,
    ...fields,
  });
  if (!item) throw new Error('bad article');
  return item;
}
