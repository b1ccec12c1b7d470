// Whether background work may run on this connection and device: nothing on slow, metered or absent
// connections, only the light pages on small machines.

export interface ConnectionInfo {
  saveData?: boolean;
  effectiveType?: string;
  downlink?: number;
}

export interface BudgetInput {
  connection?: ConnectionInfo | null;
  deviceMemory?: number;
  online?: boolean;
}

export type WarmPage = 'market' | 'smart' | 'ai' | 'mine';

export interface NetworkBudget {
  pages: readonly WarmPage[];
  candles: boolean;
}

const SLOW_TYPES = new Set(['slow-2g', '2g', '3g']);

export function networkBudget({ connection, deviceMemory, online = true }: BudgetInput): NetworkBudget {
  const downlink = connection?.downlink;
  const constrained =
    !online ||
    connection?.saveData === true ||
    (typeof connection?.effectiveType === 'string' && SLOW_TYPES.has(connection.effectiveType)) ||
    (typeof downlink === 'number' && Number.isFinite(downlink) && downlink > 0 && downlink < 1);
  if (constrained) return { pages: [], candles: false };
  if (typeof deviceMemory === 'number' && deviceMemory > 0 && deviceMemory <= 2) {
    return { pages: ['market', 'smart'], candles: false };
  }
  return { pages: ['market', 'smart', 'ai', 'mine'], candles: true };
}

// The budget of this page's own connection and device.
export function currentNetworkBudget(): NetworkBudget {
  const nav = navigator as Navigator & { connection?: ConnectionInfo; deviceMemory?: number };
  return networkBudget({ connection: nav.connection, deviceMemory: nav.deviceMemory, online: nav.onLine });
}
