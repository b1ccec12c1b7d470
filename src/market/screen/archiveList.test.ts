import { describe, expect, it } from 'vitest';
import { mergeArchive, newestItems } from './archiveList';
import { readNewsItem, type NewsItem } from '../../news/kit';

const item = (id: string, published_ms: number, title = id): NewsItem =>
  readNewsItem({ id, title, published_ms }) as NewsItem;
const ids = (items: NewsItem[]) => items.map((entry) => entry.id);

describe('mergeArchive', () => {
  const first = [item('c9', 900), item('c8', 800), item('c7', 700)];

  it('appends an older page without repeats, newest first, ties by id', () => {
    const older = [item('c7', 700, 'again'), item('c6', 600), item('b6', 600), item('c5', 500)];
    const merged = mergeArchive(first, older, true);
    expect(ids(merged)).toEqual(['c9', 'c8', 'c7', 'b6', 'c6', 'c5']);
    expect(merged.find((entry) => entry.id === 'c7')?.title).toBe('again');
  });

  it('replaces the list with a first page', () => {
    expect(ids(mergeArchive(first, [item('c10', 1000), item('c9', 900)], false))).toEqual(['c10', 'c9']);
  });

  it('leaves out items without an id and sorts items without a time last', () => {
    expect(ids(mergeArchive([], [item('', 1), item('x', NaN), item('y', 5)], true))).toEqual(['y', 'x']);
  });

  it('takes the newest eight of a list', () => {
    const list = Array.from({ length: 12 }, (_, i) => item(`n${i}`, i));
    expect(ids(newestItems(list, 8))).toEqual(['n11', 'n10', 'n9', 'n8', 'n7', 'n6', 'n5', 'n4']);
  });
});
