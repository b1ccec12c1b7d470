// The news kit: news and macro records, the calendar's rules, the event highlights and the reader,
// shared by the market screen and the home screen. Other screens import this kit, never a screen.
export * from './newsRecords';
export * from './macroCalendar';
export * from './eventHighlights';
export * from './paragraphs';
export * from './newsTime';
export * from './newsReader';
export { MarketNewsDialog, openLink } from './MarketNewsDialog';
