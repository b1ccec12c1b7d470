import { describe, expect, it } from 'vitest';
import { dateInZone, macroImpactText, visibleMacroEvents } from './macroCalendar';
import { macroEvent } from './testEvents.testutil';

const NOW = Date.parse('2026-03-18T13:47:00Z'); // 09:47 in New York (daylight time)
const iso = (offsetMs: number) => new Date(NOW + offsetMs).toISOString();
const HOUR = 3_600_000;

describe('visibleMacroEvents', () => {
  const cases: Array<[string, Record<string, unknown>, string | null]> = [
    ['published and pinned ahead', { status: 'published', pin_until: iso(HOUR) }, 'published'],
    ['published, pin passed', { status: 'published', pin_until: iso(-1) }, null],
    ['published without pin_until', { status: 'published', release_at: iso(-HOUR) }, null],
    ['published with a broken pin', { status: 'published', pin_until: 'soon' }, null],
    ['scheduled, released 2 h ago', { release_at: iso(-2 * HOUR) }, 'awaiting_official_result'],
    ['scheduled, released exactly now', { release_at: iso(0) }, 'awaiting_official_result'],
    ['scheduled, released 24 h ago', { release_at: iso(-24 * HOUR) }, 'awaiting_official_result'],
    ['scheduled, released 25 h ago', { release_at: iso(-25 * HOUR) }, null],
    ['scheduled, due in 30 min', { release_at: iso(30 * 60_000) }, 'scheduled'],
    ['meeting dated today in New York', { source_date: '2026-03-18' }, 'scheduled'],
    ['meeting dated yesterday in New York', { source_date: '2026-03-17' }, null],
    ['only a date, yesterday', { date: '2026-03-17' }, null],
    ['a date not of the form', { source_date: '18/03/2026' }, 'scheduled'],
    [
      'unknown zone counts as New York',
      { source_date: '2026-03-17', display_timezone: 'Mars/Olympus' },
      null,
    ],
    ['Tokyo is a day ahead', { source_date: '2026-03-18', display_timezone: 'Asia/Tokyo' }, 'scheduled'],
  ];
  it.each(cases)('%s', (_name, fields, status) => {
    const shown = visibleMacroEvents([macroEvent(fields)], NOW);
    expect(shown.map((event) => event.status)).toEqual(status === null ? [] : [status]);
  });

  it('reads the New York day at 02:00 UTC as the day before', () => {
    const late = Date.parse('2026-03-19T02:00:00Z'); // 22:00 on the 18th in New York
    expect(dateInZone(late, 'America/New_York')).toBe('2026-03-18');
    expect(visibleMacroEvents([macroEvent({ source_date: '2026-03-18' })], late)).toHaveLength(1);
    expect(dateInZone(late, 'Asia/Shanghai')).toBe('2026-03-19');
    expect(
      visibleMacroEvents(
        [macroEvent({ source_date: '2026-03-18', display_timezone: 'Asia/Shanghai' })],
        late,
      ),
    ).toEqual([]);
  });

  it('puts pinned events first, latest publication first, then by date and time', () => {
    const events = [
      macroEvent({ id: 'late', date: '2026-03-20', time: '20:30', release_at: iso(50 * HOUR) }),
      macroEvent({ id: 'early', date: '2026-03-19', time: '08:00', release_at: iso(20 * HOUR) }),
      macroEvent({ id: 'old-pin', status: 'published', pin_until: iso(HOUR), published_at: iso(-2 * HOUR) }),
      macroEvent({ id: 'untimed', date: '2026-03-19', source_date: '2026-03-19' }),
      macroEvent({ id: 'new-pin', status: 'published', pin_until: iso(HOUR), published_at: iso(-HOUR) }),
    ];
    const shown = visibleMacroEvents(events, NOW);
    expect(shown.map((event) => event.id)).toEqual(['new-pin', 'old-pin', 'untimed', 'early', 'late']);
    expect(shown.map((event) => event.pinned)).toEqual([true, true, undefined, undefined, undefined]);
  });
});

describe('macroImpactText', () => {
  const cases: Array<[string, string]> = [
    ['美国CPI年率', '高于预期通常偏利空，低于预期通常偏利好。'],
    ['US core pce price index', '高于预期通常偏利空，低于预期通常偏利好。'],
    ['美联储议息会议（首日）', '首日通常不公布决议，重点看随后声明和发布会。'],
    ['日本央行利率决议', '利率高于预期通常偏利空，低于预期通常偏利好。'],
    ['美国非农就业人数', '就业偏强或抑制降息预期；偏弱需警惕衰退风险。'],
    ['美国失业率', '就业偏强或抑制降息预期；偏弱需警惕衰退风险。'],
    ['美国gdp年化季率', '高于预期支持增长；低于预期需区分降息利好与衰退风险。'],
    ['美国EIA原油库存', '关注实际值与预期的差距，并结合政策及市场反应。'],
    // The first rule that matches wins.
    ['PPI与就业联合发布', '高于预期通常偏利空，低于预期通常偏利好。'],
  ];
  it.each(cases)('%s', (title, text) => expect(macroImpactText({ title })).toBe(text));
  it('reads the event name when there is no title', () =>
    expect(macroImpactText({ title: '', event: '利率决议' })).toBe(
      '利率高于预期通常偏利空，低于预期通常偏利好。',
    ));
});
