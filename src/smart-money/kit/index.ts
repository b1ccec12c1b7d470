// The smart-money kit: the client every view shares, its records, and the rules and texts the
// smart-money views use. Other screens import this kit, never the smart-money screen.
export * from './addresses';
export * from './clueTexts';
export * from './formatters';
export * from './grading';
export * from './paths';
export * from './records';
export * from './smartItems';
export * from './dashboardViews';
export { HOME_INSIGHTS_KEY, HOME_INSIGHTS_UNAVAILABLE, restrictHomeInsights } from './homeInsights';
export { SMART_CACHE_PREFIX } from './persistedCache';
export { ACCOUNT_CHANGED, VIEW_CHANGED } from './dropped';
export {
  API_PREFIX,
  INVALID_ADDRESS,
  SmartMoneyClient,
  type GetOptions,
  type PrefetchOptions,
} from './smartMoneyClient';

export { smartMoney } from './sharedClient';
export { WalletIdentityBadge, isWebAddress } from './WalletIdentityBadge';
export { ObservationClue } from './ObservationClue';
export { ObservationDetail } from './ObservationDetail';
export { NamedWalletAction } from './NamedWalletAction';
