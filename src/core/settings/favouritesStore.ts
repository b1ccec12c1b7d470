// The account's favourite contracts: one observable list every star and list reads. A change shows
// at once and is then sent, one request after the other per symbol; the service's refusal rolls it
// back with a notice, unless a newer change of that symbol or another account has taken over.
// Loads wait for running changes so the service's answer includes them, and a change made while a
// load is on its way makes that load's answer stale.
import { signal, type ReadonlySignal } from '@preact/signals';

export const DEFAULT_FAVOURITES: readonly string[] = ['BTCUSDT', 'ETHUSDT', 'SOLUSDT'];
export const LAST_FAVOURITES_KEY = 'qv_favs';
export const ACCOUNT_FAVOURITES_PREFIX = 'qv_favs:';
export const FAVOURITE_FAILED_TEXT = '收藏同步失败，请检查网络后重试';

export interface FavouritesDeps {
  request(path: string, options: { method?: string; body?: unknown; auth: true }): Promise<unknown>;
  token(): string | null;
  email(): string | null;
  storage(): Storage; // may throw
  toast(text: string): void;
}

// A change whose turn came after the account changed: not sent, not rolled back.
class OwnerMoved extends Error {}

function uniqueTexts(values: unknown): string[] {
  if (!Array.isArray(values)) return [];
  return [...new Set(values.filter((value): value is string => typeof value === 'string' && value !== ''))];
}

export class FavouritesStore {
  private readonly list = signal<readonly string[]>(DEFAULT_FAVOURITES);
  // Whether the current account's list has been read (or failed to be) since it became current.
  readonly ready = signal(false);
  // Symbols with a change on its way to the service.
  readonly sending = signal<ReadonlySet<string>>(new Set());
  // undefined until the first initialisation, and again after a reset.
  private owner: string | undefined = undefined;
  private generation = 0;
  private loading: { owner: string; promise: Promise<void> } | null = null;
  private readonly running = new Map<string, Promise<unknown>>();
  private readonly latestToggle = new Map<string, number>();

  constructor(private readonly deps: FavouritesDeps) {}

  get favourites(): ReadonlySignal<readonly string[]> {
    return this.list;
  }

  isFavourite(symbol: string): boolean {
    this.initialise();
    return this.list.value.includes(symbol);
  }

  private ownerKey(): string {
    const token = this.deps.token();
    return token ? `${this.deps.email() ?? ''}:${token}` : '';
  }

  // Switches to the current account's stored list before anything is asked of the service.
  initialise(): void {
    const key = this.ownerKey();
    if (key === this.owner) return;
    this.owner = key;
    this.ready.value = key === '';
    this.list.value = key === '' ? DEFAULT_FAVOURITES : (this.storedAccountList() ?? []);
  }

  loadFavourites(): Promise<void> {
    this.initialise();
    const owner = this.ownerKey();
    if (this.loading?.owner === owner) return this.loading.promise;
    const promise = this.load(owner);
    const entry = { owner, promise };
    this.loading = entry;
    const done = () => {
      if (this.loading === entry) this.loading = null;
      if (this.ownerKey() === owner && this.owner === owner) this.ready.value = true;
    };
    promise.then(done, done);
    return promise;
  }

  private async load(owner: string): Promise<void> {
    if (owner === '') {
      this.list.value = DEFAULT_FAVOURITES;
      return;
    }
    const generation = ++this.generation;
    await Promise.allSettled([...this.running.values()]);
    if (this.ownerKey() !== owner) return;
    const current = () => this.ownerKey() === owner && this.generation === generation;
    try {
      const answer = await this.deps.request('/favorites', { auth: true });
      if (!current()) return;
      const symbols = Array.isArray(answer)
        ? answer.map((entry: unknown) =>
            entry !== null && typeof entry === 'object' ? (entry as { symbol?: unknown }).symbol : undefined,
          )
        : [];
      this.store(uniqueTexts(symbols));
    } catch (error) {
      if (!current()) return;
      console.warn('[favs] 读取收藏失败', error);
      this.list.value = this.storedAccountList() ?? [];
    }
  }

  // True when the change stands, false when it was rolled back or superseded.
  async toggleFavourite(symbol: string): Promise<boolean> {
    this.initialise();
    const owner = this.ownerKey();
    const mine = ++this.generation;
    this.latestToggle.set(symbol, mine);
    const adding = !this.list.value.includes(symbol);
    this.store(adding ? [...this.list.value, symbol] : this.list.value.filter((item) => item !== symbol));
    if (owner === '') return true;

    const previous = this.running.get(symbol) ?? Promise.resolve();
    const run = previous
      .catch(() => {})
      .then(() => {
        if (this.ownerKey() !== owner) throw new OwnerMoved();
        return adding
          ? this.deps.request('/favorites', { method: 'POST', body: { symbol }, auth: true })
          : this.deps.request(`/favorites/${encodeURIComponent(symbol)}`, { method: 'DELETE', auth: true });
      });
    this.running.set(symbol, run);
    this.sending.value = new Set([...this.sending.value, symbol]);
    const settle = () => {
      if (this.running.get(symbol) !== run) return;
      this.running.delete(symbol);
      const sending = new Set(this.sending.value);
      sending.delete(symbol);
      this.sending.value = sending;
    };
    run.then(settle, settle);
    try {
      await run;
      return true;
    } catch (error) {
      if (this.ownerKey() !== owner || this.latestToggle.get(symbol) !== mine) return false;
      const list = this.list.value;
      if (adding) this.store(list.filter((item) => item !== symbol));
      else if (!list.includes(symbol)) this.store([...list, symbol]);
      console.warn('[favs] 收藏同步失败已回滚', symbol, error);
      try {
        this.deps.toast(FAVOURITE_FAILED_TEXT);
      } catch {
        console.warn('[favs] 通知失败');
      }
      return false;
    }
  }

  // Sign-out: nothing of the account stays, and every answer still on its way is stale.
  reset(): void {
    this.generation += 1;
    this.running.clear();
    this.sending.value = new Set();
    this.ready.value = false;
    this.latestToggle.clear();
    this.owner = undefined;
    this.loading = null;
    this.list.value = [];
  }

  private storedAccountList(): string[] | null {
    try {
      const text = this.deps.storage().getItem(ACCOUNT_FAVOURITES_PREFIX + (this.deps.email() ?? ''));
      return text === null ? null : uniqueTexts(JSON.parse(text));
    } catch {
      console.warn('[favs] 读取本地收藏失败');
      return null;
    }
  }

  // The list, and both local copies: the account's and the last one written by any account.
  private store(list: readonly string[]): void {
    this.list.value = list;
    const text = JSON.stringify(list);
    try {
      const storage = this.deps.storage();
      if (this.ownerKey() !== '')
        storage.setItem(ACCOUNT_FAVOURITES_PREFIX + (this.deps.email() ?? ''), text);
      storage.setItem(LAST_FAVOURITES_KEY, text);
    } catch {
      console.warn('[favs] 写入本地收藏失败');
    }
  }
}
