// What the macro calendar still shows at a given time, in display order, and the one-line reading
// of what a release means for the market.
import type { MacroEvent } from './newsRecords';

const DAY_MS = 86_400_000;
export const DEFAULT_MACRO_ZONE = 'America/New_York';
const DATE_FORM = /^\d{4}-\d{2}-\d{2}$/;

const dayFormats = new Map<string, Intl.DateTimeFormat>();

function dayFormat(zone: string): Intl.DateTimeFormat {
  let format = dayFormats.get(zone);
  if (!format) {
    try {
      format = new Intl.DateTimeFormat('en-CA', {
        timeZone: zone,
        year: 'numeric',
        month: '2-digit',
        day: '2-digit',
      });
    } catch {
      // An unknown zone name: the calendar's own default.
      format = dayFormat(DEFAULT_MACRO_ZONE);
    }
    dayFormats.set(zone, format);
  }
  return format;
}

// Today's date in a time zone as YYYY-MM-DD.
export function dateInZone(now: number, zone: string): string {
  const parts = dayFormat(zone || DEFAULT_MACRO_ZONE).formatToParts(new Date(now));
  const part = (type: string) => parts.find((entry) => entry.type === type)?.value ?? '';
  return `${part('year')}-${part('month')}-${part('day')}`;
}

const parsed = (text: string) => (text ? Date.parse(text) : NaN);

// The events still worth showing at `now`: published results while pinned, releases that came
// due within a day (as awaiting their result), undated meetings until their date has passed, and
// everything upcoming. Pinned events come first (latest publication first), then by date and time.
export function visibleMacroEvents(events: readonly MacroEvent[], now: number): MacroEvent[] {
  const kept: MacroEvent[] = [];
  for (const event of events) {
    const release = parsed(event.release_at);
    const pin = parsed(event.pin_until);
    if (event.status === 'published') {
      if (Number.isFinite(pin) && now < pin) kept.push({ ...event, pinned: true });
      continue;
    }
    if (Number.isFinite(release) && now >= release) {
      if (now - release > DAY_MS) continue;
      kept.push({ ...event, status: 'awaiting_official_result', pinned: false });
      continue;
    }
    if (!Number.isFinite(release)) {
      const day = event.source_date || event.date;
      if (DATE_FORM.test(day) && day < dateInZone(now, event.display_timezone)) continue;
    }
    kept.push(event.pinned ? { ...event, pinned: false } : event);
  }
  const publishedAt = (event: MacroEvent) => {
    const at = parsed(event.published_at);
    return Number.isFinite(at) ? at : -Infinity;
  };
  const sortKey = (event: MacroEvent) => `${event.date} ${event.time}`;
  const pinned = kept.filter((event) => event.pinned).sort((a, b) => publishedAt(b) - publishedAt(a));
  const others = kept
    .filter((event) => !event.pinned)
    .sort((a, b) => (sortKey(a) < sortKey(b) ? -1 : sortKey(a) > sortKey(b) ? 1 : 0));
  return [...pinned, ...others];
}

// What a release usually means, chosen by its title; the first matching rule wins.
export function macroImpactText(event: Pick<MacroEvent, 'title'> & { event?: string }): string {
  const name = event.title || event.event || '';
  if (/CPI|PPI|PCE/i.test(name)) return '高于预期通常偏利空，低于预期通常偏利好。';
  if (name.includes('议息会议')) return '首日通常不公布决议，重点看随后声明和发布会。';
  if (name.includes('利率决议')) return '利率高于预期通常偏利空，低于预期通常偏利好。';
  if (/非农|就业|失业率/.test(name)) return '就业偏强或抑制降息预期；偏弱需警惕衰退风险。';
  if (/GDP/i.test(name)) return '高于预期支持增长；低于预期需区分降息利好与衰退风险。';
  return '关注实际值与预期的差距，并结合政策及市场反应。';
}
