// The page's one interpretation client, on the real service client, session, window and clock.
// Loaded on first use, so that the start-up code stays small.
import { request } from '../core/api/serviceClient';
import { currentToken, sessionGeneration } from '../core/session/session';
import { InterpretationClient } from './interpretationClient';

export const interpretationClient = new InterpretationClient({
  request: (path, options) => request(path, options),
  sessionGeneration,
  hasSessionToken: () => Boolean(currentToken()),
  now: () => Date.now(),
  timers: {
    setTimeout: (callback, milliseconds) => setTimeout(callback, milliseconds),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  },
  window,
  document,
});
