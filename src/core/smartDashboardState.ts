// What the smart-money screen is showing, as far as the public dashboard cares: it decides which
// smart-money channels the dashboard polls. The screen reports changes; the dashboard subscribes.

export interface SmartDashboardState {
  tab: 'feed' | 'rank';
  window: number; // minutes: 60, 240 or 1440
  mode: 'important' | 'latest';
  rank: 'verified' | 'all';
  detail: boolean; // a sheet, a clue or an alert sheet is open
  filtered: boolean; // some filter differs from its default
}

export const INITIAL_SMART_DASHBOARD_STATE: Readonly<SmartDashboardState> = Object.freeze({
  tab: 'feed',
  window: 60,
  mode: 'important',
  rank: 'verified',
  detail: false,
  filtered: false,
});

const ALLOWED: { [K in keyof SmartDashboardState]: ReadonlySet<unknown> } = {
  tab: new Set(['feed', 'rank']),
  window: new Set([60, 240, 1440]),
  mode: new Set(['important', 'latest']),
  rank: new Set(['verified', 'all']),
  detail: new Set([true, false]),
  filtered: new Set([true, false]),
};

type Listener = (state: Readonly<SmartDashboardState>) => void;

let state: Readonly<SmartDashboardState> = INITIAL_SMART_DASHBOARD_STATE;
const listeners = new Set<Listener>();

export function smartDashboardState(): Readonly<SmartDashboardState> {
  return state;
}

// Takes the members of patch that hold allowed values; listeners hear of a real change only.
export function setSmartDashboardState(patch: Partial<SmartDashboardState>): void {
  const next: SmartDashboardState = { ...state };
  let changed = false;
  for (const name of Object.keys(ALLOWED) as Array<keyof SmartDashboardState>) {
    const value = patch[name];
    if (value === undefined || !ALLOWED[name].has(value) || next[name] === value) continue;
    Object.assign(next, { [name]: value });
    changed = true;
  }
  if (!changed) return;
  state = Object.freeze(next);
  for (const listener of [...listeners]) listener(state);
}

export function onSmartDashboardState(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
