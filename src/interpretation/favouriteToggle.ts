// The favourite star's changes on their way to the service: shown at once, sent one after the
// other per symbol (so the service sees them in the order they were made), and rolled back only
// when the failed change is still the newest one for its symbol; an older failure is superseded.

export type ToggleOutcome = 'kept' | 'rolled-back' | 'superseded';

export class FavouriteToggles {
  private readonly chains = new Map<string, Promise<unknown>>();
  private readonly latest = new Map<string, number>();
  private generation = 0;

  constructor(private readonly send: (symbol: string, favourite: boolean) => Promise<void>) {}

  // The number of the newest change of `symbol` (0 when none was made), so that a favourites list
  // read before a change can be told from one read after it.
  changeOf(symbol: string): number {
    return this.latest.get(symbol) ?? 0;
  }

  pending(symbol: string): boolean {
    return this.chains.has(symbol);
  }

  toggle(symbol: string, favourite: boolean): Promise<ToggleOutcome> {
    const mine = ++this.generation;
    this.latest.set(symbol, mine);
    const previous = this.chains.get(symbol) ?? Promise.resolve();
    const run = previous
      .catch(() => {})
      .then(() => this.send(symbol, favourite))
      .then(
        (): ToggleOutcome => 'kept',
        (): ToggleOutcome => (this.latest.get(symbol) === mine ? 'rolled-back' : 'superseded'),
      );
    this.chains.set(symbol, run);
    void run.finally(() => {
      if (this.chains.get(symbol) === run) this.chains.delete(symbol);
    });
    return run;
  }
}
