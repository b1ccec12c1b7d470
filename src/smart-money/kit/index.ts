// The smart-money kit: the client every view shares, its records, and the rules and texts the
// smart-money views use. Other screens import this kit, never the smart-money screen.
import { request } from '../../core/api/serviceClient';
import { RetryGate } from '../../core/cache/retryGate';
import { currentToken, ownerEmail } from '../../core/session/session';
import { localTimedStore } from './persistedCache';
import { SmartMoneyClient } from './smartMoneyClient';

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

// The page's one client, on the service client, the session and local storage, with a retry gate of
// its own.
export const smartMoney = new SmartMoneyClient({
  request,
  ownerEmail,
  currentToken,
  now: () => Date.now(),
  store: localTimedStore,
  gate: new RetryGate(),
});
