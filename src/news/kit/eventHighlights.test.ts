import { describe, expect, it } from 'vitest';
import {
  type EventHighlight,
  attackActorKey,
  buildEventHighlights,
  canonicalNewsUrl,
  eventFamilyKey,
  highlightFields,
  majorLiquidations,
  relativeAge,
} from './eventHighlights';
import { article, macroEvent } from './testEvents.testutil';

const NOW = Date.parse('2026-03-18T13:47:00Z');
const MIN = 60_000;
const HOUR = 3_600_000;
const iso = (offsetMs: number) => new Date(NOW + offsetMs).toISOString();

describe('canonicalNewsUrl', () => {
  const base = 'example.com/news/audit';
  it.each([
    ['https://example.com/news/audit', base],
    ['https://www.example.com/news/audit', base],
    ['http://example.com/news/audit/', base],
    ['https://example.com/news/audit#comments', base],
    ['https://example.com/news/audit?utm_source=feed&utm_medium=rss', base],
    ['https://example.com/news/audit?utm=x&fbclid=IwAR0&gclid=abc', base],
    ['https://example.com/news/audit?UTM_Campaign=x', base],
    ['https://example.com/news/audit?page=2&utm_source=x', `${base}?page=2`],
    ['https://wwwexample.com/a', 'wwwexample.com/a'],
    ['javascript:alert(1)', null],
    ['ftp://example.com/a', null],
    ['not a url', null],
    ['', null],
  ])('%s', (url, expected) => expect(canonicalNewsUrl(url)).toBe(expected));
});

describe('attackActorKey', () => {
  const security = (title: string) => attackActorKey({ topic: 'security', title });
  it.each([
    ['Zephyr 协议遭黑客攻击，损失约 1200 万美元', 'zephyr:attack'],
    ['Zephyr 协议遭黑客攻击后暂停存取款', 'zephyr:attack'],
    ['Blue Moon Finance 被盗 300 万美元', 'blue-moon-finance:attack'],
    ['Nova-X 漏洞导致代币增发', 'nova-x:attack'],
    ['Pirate Chain hacked, funds stolen', 'pirate-chain:attack'],
    ['PIRATE   chain exploit drains bridge', 'pirate-chain:attack'],
    ['海盗链遭攻击', 'pirate-chain:attack'],
    ['Zephyr 协议再次遭黑客攻击', null],
    ['Another exploit hits Zephyr', null],
    ['Pirate Chain suffers second attack', null],
    ['Zephyr 协议发布升级公告', null], // no attack
    ['安全机构披露钓鱼攻击新手法', null], // no leading name
    ['Zephyr Protocol exploited for $12M', null], // an English title names no marker word
    ['One Two Three Four 遭攻击', null], // a name is at most three words, at the start
  ])('%s', (title, key) => expect(security(title)).toBe(key));
  it('only reads security reports', () =>
    expect(attackActorKey({ topic: 'project', title: 'Zephyr 协议遭黑客攻击' })).toBeNull());
});

describe('eventFamilyKey', () => {
  it.each([
    ['法国议员提案对比特币和稳定币收益征税', '', 'france:bitcoin-stablecoin-tax:proposal'],
    ['法国拟议的比特币与稳定币税收方案引发业界反对', '', 'france:bitcoin-stablecoin-tax:proposal'],
    ['French parliament approves Bitcoin and stablecoin tax', '', 'france:bitcoin-stablecoin-tax:adopted'],
    ['France scraps planned tax on bitcoin and stablecoins', '', 'france:bitcoin-stablecoin-tax:withdrawn'],
    ['法国比特币稳定币税讨论继续', '', 'france:bitcoin-stablecoin-tax:report'],
    ['嘉信推出现货加密交易', '', 'schwab:spot-crypto:report'],
    ['Schwab plans to launch spot crypto trading', '', 'schwab:spot-crypto:proposal'],
    ['Lighter 开发网上线', '', 'lighter:devnet:report'],
    ['Lighter', 'launches its devnet after an approved audit', 'lighter:devnet:adopted'],
    ['法国比特币新闻', '', null],
  ])('%s', (title, summary, key) => expect(eventFamilyKey({ title, summary })).toBe(key));
  it('takes the article’s own family first', () =>
    expect(eventFamilyKey({ title: '法国比特币稳定币税', summary: '', event_family: 'nova:buyback' })).toBe(
      'nova:buyback',
    ));
});

describe('relativeAge', () => {
  it.each([
    [0, '刚刚'],
    [59_999, '刚刚'],
    [-5 * MIN, '刚刚'],
    [MIN, '1分钟前'],
    [59 * MIN + 59_000, '59分钟前'],
    [HOUR, '1小时前'],
    [26 * HOUR, '26小时前'],
  ])('%i ms', (age, text) => expect(relativeAge(NOW - age, NOW)).toBe(text));
});

describe('buildEventHighlights: news clusters', () => {
  const build = (news: ReturnType<typeof article>[]) => buildEventHighlights([], news, [], NOW);

  it('joins two reports of one link (tracking parameters, www, trailing slash) and counts 2 sources', () => {
    const items = build([
      article({ id: 'a', url: 'https://www.example.com/x?utm_source=feed', published_ms: NOW - 10 * MIN }),
      article({
        id: 'b',
        source: '区块日报',
        url: 'https://example.com/x/?fbclid=1',
        published_ms: NOW - 20 * MIN,
      }),
    ]);
    expect(items).toHaveLength(1);
    expect(items[0]?.id).toBe('news:a');
    expect(items[0]?.summary).toBe('链闻速递 · 10分钟前 · 2个来源');
    expect(items[0]?.article?.related_sources.map((source) => source.source)).toEqual([
      '链闻速递',
      '区块日报',
    ]);
  });

  it('joins a related source’s link too', () => {
    const items = build([
      article({ id: 'a', url: 'https://a.example.org/1', published_ms: NOW - MIN }),
      article({
        id: 'b',
        url: 'https://b.example.org/2',
        published_ms: NOW - 2 * MIN,
        related_sources: [{ url: 'https://www.a.example.org/1/', source: 'x' }],
      }),
    ]);
    expect(items.map((item) => item.id)).toEqual(['news:a']);
  });

  it.each([
    [
      'the same actor within 6 hours',
      'security',
      'Zephyr 协议遭黑客攻击',
      'Zephyr 协议遭黑客攻击后暂停存取款',
      6 * HOUR,
      1,
    ],
    [
      'the same actor after 6 hours',
      'security',
      'Zephyr 协议遭黑客攻击',
      'Zephyr 协议遭黑客攻击后暂停存取款',
      6 * HOUR + MIN,
      2,
    ],
    ['a repeated attack', 'security', 'Zephyr 协议遭黑客攻击', 'Zephyr 协议再次遭黑客攻击', HOUR, 2],
    [
      'one family within 24 hours',
      'regulation',
      '法国议员提案对比特币和稳定币收益征税',
      '法国拟议的比特币与稳定币税收方案',
      20 * HOUR,
      1,
    ],
    [
      'one family, another stage',
      'regulation',
      '法国议员提案对比特币和稳定币收益征税',
      '法国否决比特币和稳定币税',
      HOUR,
      2,
    ],
  ])('%s', (_name, topic, first, second, gap, clusters) => {
    const items = buildEventHighlights(
      [],
      [
        article({ id: 'n1', topic, title: first, url: 'https://a.example.org/1', published_ms: NOW - MIN }),
        article({
          id: 'n2',
          topic,
          title: second,
          url: 'https://b.example.org/2',
          published_ms: NOW - MIN - gap,
        }),
      ],
      [],
      NOW + 0,
    );
    // Items older than a day are skipped, which would hide the second report: keep the window.
    expect(items.filter((item) => item.kind === 'news')).toHaveLength(clusters);
  });

  it('skips items without id or title, older than a day, in the future, or of skipped topics', () => {
    const items = build([
      article({ id: '', published_ms: NOW }),
      article({ id: 'x', title: '', published_ms: NOW }),
      article({ id: 'old', published_ms: NOW - 24 * HOUR - 1, url: 'https://o.example.org' }),
      article({ id: 'future', published_ms: NOW + MIN, url: 'https://f.example.org' }),
      article({ id: 'price', topic: 'price', url: 'https://p.example.org', published_ms: NOW }),
      article({ id: 'roundup', topic: 'roundup', url: 'https://r.example.org', published_ms: NOW }),
      article({ id: 'excluded', topic: 'excluded', url: 'https://e.example.org', published_ms: NOW }),
      article({ id: 'kept', url: 'https://k.example.org', published_ms: NOW - 24 * HOUR }),
    ]);
    expect(items.map((item) => item.id)).toEqual(['news:kept']);
  });

  it('ranks by topic and age: security 75, regulation 70, others 55, minus 4 per hour', () => {
    const items = build([
      article({ id: 'p', topic: 'project', url: 'https://1.example.org', published_ms: NOW }),
      article({
        id: 's',
        topic: 'security',
        title: '漏洞公告',
        url: 'https://2.example.org',
        published_ms: NOW - 5 * HOUR,
      }),
      article({ id: 'r', topic: 'regulation', url: 'https://3.example.org', published_ms: NOW - HOUR }),
    ]);
    expect(items.map((item) => [item.id, item.category, item.score])).toEqual([
      ['news:r', 'policy', 66],
      ['news:p', 'industry', 55],
      ['news:s', 'risk', 55],
    ]);
  });
});

describe('buildEventHighlights: macro and liquidations', () => {
  const liquidation = (id: string, usd: number, agoMs: number, side = 'long') => ({
    id,
    symbol: 'BTCUSDT',
    side,
    notional_usd: usd,
    exchange: 'binance',
    exchange_label: 'Binance',
    ts_ms: NOW - agoMs,
  });

  it('puts a release 30 minutes ahead first, with "30分钟后"', () => {
    const items = buildEventHighlights(
      [
        macroEvent({
          id: 'cpi',
          title: '美国CPI年率',
          release_at: iso(30 * MIN),
          time: '22:17',
          previous: '3.1%',
        }),
        macroEvent({
          id: 'adp',
          title: 'ADP',
          status: 'published',
          actual: '18.4',
          forecast: '15.0',
          release_at: iso(-HOUR),
          pin_until: iso(HOUR),
        }),
        macroEvent({ id: 'retail', title: '零售', release_at: iso(-50 * MIN) }),
        macroEvent({ id: 'late', title: '耐用品', release_at: iso(-2 * HOUR) }),
        macroEvent({ id: 'far', title: '非农', release_at: iso(2 * HOUR) }),
      ],
      [article({ id: 'n', topic: 'security', title: '漏洞', published_ms: NOW })],
      [liquidation('big', 1.5e8, MIN)],
      NOW,
    );
    expect(items.map((item) => [item.id, item.badge])).toEqual([
      ['macro:cpi', '30分钟后'],
      ['macro:adp', '已公布'],
      ['macro:retail', '结果待同步'],
      ['liquidation:big', undefined],
      ['news:n', undefined],
    ]);
    expect(items[0]?.summary).toBe('22:17（北京时间） · 前值 3.1% · 预期 —');
    expect(items[1]?.summary).toBe('实际 18.4 · 预期 15.0');
    expect(highlightFields(items[0] as EventHighlight, NOW)).toEqual({
      heading: '美国CPI年率',
      tag: '宏观',
      deck: '高于预期通常偏利空，低于预期通常偏利好。',
      foot: items[0]?.summary,
    });
  });

  it('shows 1.5 × 10^8 USD as "1.50亿" and never 999,999 USD', () => {
    const items = buildEventHighlights(
      [],
      [],
      [
        liquidation('small', 999_999, MIN),
        liquidation('big', 1.5e8, 2 * MIN, 'short'),
        liquidation('mid', 2_345_678, 0),
      ],
      NOW,
    );
    expect(items.map((item) => item.title)).toEqual(['BTC 多单大额爆仓', 'BTC 空单大额爆仓']);
    expect(items[1]?.summary).toBe('1.50亿 USD · Binance · 2分钟前');
    expect(items[0]?.summary).toBe('234.57万 USD · Binance · 刚刚');
    expect(items[1]?.detail?.split('\n')).toEqual([
      'BTC 空单大额爆仓',
      '金额 1.50亿 USD',
      '来源 Binance',
      '发生时间 2026-03-18 21:45',
      '',
      '公开合约强平记录，采集可能不完整。',
    ]);
    expect(highlightFields(items[1] as EventHighlight, NOW).tag).toBe('爆仓');
  });

  it('keeps at most 30 highlights', () => {
    const news = Array.from({ length: 40 }, (_, i) =>
      article({ id: `n${i}`, url: `https://x.example.org/${i}`, published_ms: NOW - i * MIN }),
    );
    expect(buildEventHighlights([], news, [], NOW)).toHaveLength(30);
  });
});

describe('majorLiquidations', () => {
  it('keeps the large ones of the last hour, once per id (the last wins), newest first', () => {
    const rows = [
      { id: 'a', side: 'long', notional_usd: 2e6, ts_ms: NOW - 10 * MIN },
      { id: 'b', side: 'short', notional_usd: 3e6, ts_ms: NOW - 5 * MIN },
      { id: 'a', side: 'long', notional_usd: 4e6, ts_ms: NOW - 10 * MIN },
      { id: 'c', side: 'buy', notional_usd: 9e6, ts_ms: NOW },
      { id: 'd', side: 'long', notional_usd: 999_999, ts_ms: NOW },
      { id: 'e', side: 'long', notional_usd: 5e6, ts_ms: NOW - HOUR - 1 },
      { side: 'long', notional_usd: 5e6, ts_ms: NOW },
    ];
    expect(majorLiquidations(rows, NOW).map((row) => [row.id, row.notional_usd])).toEqual([
      ['b', 3e6],
      ['a', 4e6],
    ]);
  });
});
