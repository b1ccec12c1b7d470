// The page's one smart-money client, on the service client, the session and local storage, with a
// retry gate of its own.
import { request } from '../../core/api/serviceClient';
import { RetryGate } from '../../core/cache/retryGate';
import { currentToken, ownerEmail } from '../../core/session/session';
import { localTimedStore } from './persistedCache';
import { SmartMoneyClient } from './smartMoneyClient';

export const smartMoney = new SmartMoneyClient({
  request,
  ownerEmail,
  currentToken,
  now: () => Date.now(),
  store: localTimedStore,
  gate: new RetryGate(),
});
