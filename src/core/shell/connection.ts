// One connection attempt at start-up or on "重试连接": restore the session, check the account, and
// on failure decide between signed out and "account unreachable" (with local records to read).
import type { Profile } from '../session/sessionManager';
import type { ShellServices } from './shellServices';

export const CONNECT_TIMEOUT_MS = 8_000;
export const CONNECT_TIMEOUT_TEXT = '连接超时';
export const UNREACHABLE_TEXT = '账户暂时无法连接';
const SETTINGS_PULL_MS = 2_000;
const SUMMARY_WAIT_MS = 2_500;

export interface ConnectionDeps {
  restoreSession(): Promise<void>;
  currentToken(): string | null;
  loadProfile(force: boolean): Promise<Profile | null>;
  secureStoreAvailable(): boolean;
  services: Partial<ShellServices>;
}

export type ConnectionOutcome =
  { state: 'signed-in'; profile: Profile } | { state: 'signed-out'; error: string; offlineOwner: string };

const SIGNED_OUT: ConnectionOutcome = { state: 'signed-out', error: '', offlineOwner: '' };

function statusOf(error: unknown): number | undefined {
  const status = (error as { status?: unknown } | null)?.status;
  return typeof status === 'number' ? status : undefined;
}

function within<T>(promise: Promise<T>, ms: number): Promise<T | null> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      () => {
        clearTimeout(timer);
        resolve(null);
      },
    );
  });
}

const ignore = (work: (() => Promise<unknown> | unknown) | undefined): void => {
  if (!work) return;
  try {
    void Promise.resolve(work()).catch(() => {});
  } catch {
    /* optional work never stops the connection */
  }
};

// Answers null when the attempt stopped being current; the caller owns the time-out.
export async function attemptConnection(
  deps: ConnectionDeps,
  isCurrent: () => boolean,
): Promise<ConnectionOutcome | null> {
  const { services } = deps;
  try {
    await deps.restoreSession();
    if (!isCurrent()) return null;
    if (!deps.currentToken()) return SIGNED_OUT;
    ignore(services.loadHomeInsights);
    const pull = services.pullUserSettings;
    if (pull) ignore(() => within(pull(SETTINGS_PULL_MS), SETTINGS_PULL_MS));
    const profile = await deps.loadProfile(true);
    if (!isCurrent()) return null;
    if (!profile || !deps.currentToken()) return SIGNED_OUT;
    ignore(services.confirmContract);
    ignore(services.clearOwner);
    ignore(services.sendActivityPing);
    ignore(services.refreshAccountState);
    return { state: 'signed-in', profile };
  } catch (error) {
    if (!isCurrent()) return null;
    const status = statusOf(error);
    const token = deps.currentToken();
    if (status === 401 || !token) {
      if (status === 401) forgetAccountData(services);
      return SIGNED_OUT;
    }
    // Refused (not unreachable): the stored reports of this account are no longer offered.
    if (status === 403 || status === 404) {
      forgetAccountData(services);
      return { state: 'signed-out', error: UNREACHABLE_TEXT, offlineOwner: '' };
    }
    return {
      state: 'signed-out',
      error: UNREACHABLE_TEXT,
      offlineOwner: await offlineOwner(deps, token, isCurrent),
    };
  }
}

function forgetAccountData(services: Partial<ShellServices>): void {
  ignore(services.clearOwner);
  ignore(services.clearPrivateViews);
}

// The account whose reports stored on this device may be read while the account is unreachable.
async function offlineOwner(deps: ConnectionDeps, token: string, isCurrent: () => boolean): Promise<string> {
  const { readOwner, localReportSummary } = deps.services;
  if (!readOwner || !localReportSummary || !deps.secureStoreAvailable()) return '';
  try {
    const owner = await readOwner(token);
    if (!owner) return '';
    const summary = await within(localReportSummary(owner, { timeout: SUMMARY_WAIT_MS }), SUMMARY_WAIT_MS);
    if (!summary?.available || summary.records < 1) return '';
    return isCurrent() && deps.currentToken() === token ? owner : '';
  } catch {
    return '';
  }
}
