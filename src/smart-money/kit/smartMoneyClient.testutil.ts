// A smart-money client on a fake service: each request waits until the test answers it.
import type { RequestOptions } from '../../core/api/serviceClient';
import { RetryGate } from '../../core/cache/retryGate';
import { deferred, type Deferred } from '../../core/deferred.testutil';
import { localTimedStore } from './persistedCache';
import { SmartMoneyClient } from './smartMoneyClient';

export interface SentRequest {
  path: string;
  options: RequestOptions;
  answer: Deferred<unknown>;
}

export const START = 1_700_000_000_000;

// Lets every settled promise run its continuations.
export const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

export function fakeSmartMoney() {
  const sent: SentRequest[] = [];
  const session = { email: 'a@b.c' as string | null, token: 't1' as string | null };
  const client = new SmartMoneyClient({
    request: <T>(path: string, options: RequestOptions) => {
      const answer = deferred<unknown>();
      sent.push({ path, options, answer });
      return answer.promise as Promise<T>;
    },
    ownerEmail: () => session.email,
    currentToken: () => session.token,
    now: () => Date.now(),
    store: localTimedStore,
    gate: new RetryGate(() => 0),
  });
  // Answers the last request of path and lets the client take the answer.
  const answer = async (path: string, value: unknown) => {
    const request = [...sent].reverse().find((entry) => entry.path === `/v1/smart-money/${path}`);
    if (!request) throw new Error(`no request of ${path}`);
    request.answer.resolve(value);
    await flush();
  };
  const paths = () => sent.map((entry) => entry.path.replace('/v1/smart-money/', ''));
  return { client, sent, session, answer, paths };
}
