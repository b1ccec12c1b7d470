// The two preferences that follow the account from device to device, the indicator parameters and
// the analysis school, kept as local-storage texts: pulled at every sign-in (the service's values
// win), pushed shortly after a local change, and the once-per-connection activity ping.
import { signal, type ReadonlySignal } from '@preact/signals';

export const INDICATOR_PARAMS_SETTING = 'qv-ind-params';
export const SCHOOL_SETTING = 'qv-school';
export const SYNCED_SETTINGS: readonly string[] = [INDICATOR_PARAMS_SETTING, SCHOOL_SETTING];
export const DEVICE_ID_KEY = 'qv_device_id';
export const SETTINGS_PATH = '/v1/user/settings';
export const PUSH_DELAY_MS = 1_200;
export const PULL_TIMEOUT_MS = 20_000;

export interface UserSettingsDeps {
  request(
    path: string,
    options: { method?: string; body?: unknown; auth: true; timeout?: number },
  ): Promise<unknown>;
  token(): string | null;
  email(): string | null;
  storage(): Storage; // may throw
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  randomUUID?: () => string;
  now(): number;
}

function warn(error: unknown): void {
  console.warn('[settings] 异常', error instanceof Error ? error.message : String(error));
}

export class UserSettingsSync {
  private pending: unknown = null;
  // The values the last pull wrote, by key: screens that hold a synced value re-read it from here.
  private readonly pulledValues = signal<Readonly<Record<string, string>>>({});

  constructor(private readonly deps: UserSettingsDeps) {}

  get pulled(): ReadonlySignal<Readonly<Record<string, string>>> {
    return this.pulledValues;
  }

  private ownerKey(): string {
    return `${this.deps.email() ?? ''}:${this.deps.token() ?? ''}`;
  }

  private read(key: string): string | null {
    try {
      return this.deps.storage().getItem(key);
    } catch (error) {
      warn(error);
      return null;
    }
  }

  async pullSettings({ timeout = PULL_TIMEOUT_MS }: { timeout?: number } = {}): Promise<void> {
    if (!this.deps.token()) return;
    const owner = this.ownerKey();
    try {
      const answer = await this.deps.request(SETTINGS_PATH, { auth: true, timeout });
      if (this.ownerKey() !== owner) return;
      const settings = (answer as { settings?: unknown } | null)?.settings;
      const served =
        settings !== null && typeof settings === 'object' ? (settings as Record<string, unknown>) : {};
      const written: Record<string, string> = {};
      let missing = false;
      for (const key of SYNCED_SETTINGS) {
        const value = Object.prototype.hasOwnProperty.call(served, key) ? served[key] : undefined;
        if (typeof value === 'string') {
          this.deps.storage().setItem(key, value);
          written[key] = value;
        } else if (this.read(key) !== null) {
          missing = true;
        }
      }
      if (Object.keys(written).length > 0) this.pulledValues.value = written;
      if (missing) this.pushSettings(true);
    } catch (error) {
      warn(error);
    }
  }

  pushSettings(immediate = false): void {
    if (!this.deps.token()) return;
    this.cancelPush();
    const owner = this.ownerKey();
    const push = () => {
      this.pending = null;
      if (this.ownerKey() !== owner) return;
      const settings: Record<string, string> = {};
      for (const key of SYNCED_SETTINGS) {
        const value = this.read(key);
        if (value !== null) settings[key] = value;
      }
      this.deps.request(SETTINGS_PATH, { method: 'PUT', body: { settings }, auth: true }).catch(warn);
    };
    if (immediate) push();
    else this.pending = this.deps.setTimeout(push, PUSH_DELAY_MS);
  }

  cancelPush(): void {
    if (this.pending !== null) this.deps.clearTimeout(this.pending);
    this.pending = null;
  }

  async pingActivity(): Promise<void> {
    if (!this.deps.token()) return;
    try {
      const body = { device_id: this.deviceId(), platform: 'web' };
      await this.deps.request('/v1/activity/ping', { method: 'POST', body, auth: true });
    } catch (error) {
      warn(error);
    }
  }

  // Created on first use and kept for good, across sign-outs. Where storage refuses it, a new one
  // per call still lets the ping go out.
  deviceId(): string {
    const stored = this.read(DEVICE_ID_KEY);
    if (stored) return stored;
    const id = this.deps.randomUUID ? this.deps.randomUUID() : `d${this.deps.now().toString(36)}`;
    try {
      this.deps.storage().setItem(DEVICE_ID_KEY, id);
    } catch (error) {
      warn(error);
    }
    return id;
  }
}
