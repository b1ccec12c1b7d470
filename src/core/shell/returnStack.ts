// Return points of the coin and wallet detail views: what Back restores.
import type { DetailOrigin, Tab, WalletTarget } from './routes';

export interface ReturnPoint {
  tab: Tab;
  symbol: string;
  scroll: number;
  wallet: WalletTarget | null;
  detailOrigin: DetailOrigin;
  coinContext: unknown;
  smartContext: unknown;
}

export const RETURN_STACK_LIMIT = 15;

export class ReturnStack {
  private points: ReturnPoint[] = [];

  push(point: ReturnPoint): void {
    this.points.push(point);
    if (this.points.length > RETURN_STACK_LIMIT)
      this.points.splice(0, this.points.length - RETURN_STACK_LIMIT);
  }

  peek(): ReturnPoint | undefined {
    return this.points.at(-1);
  }

  pop(): ReturnPoint | undefined {
    return this.points.pop();
  }

  clear(): void {
    this.points = [];
  }

  get size(): number {
    return this.points.length;
  }
}

// Whether a route that the history just moved to is the one the newest point left.
export function pointMatches(
  point: ReturnPoint,
  route: { tab: Tab; symbol?: string; wallet?: WalletTarget | null },
): boolean {
  if (point.tab !== route.tab) return false;
  if (route.tab === 'coin') return point.symbol === route.symbol;
  if (route.tab === 'wallet') {
    return (
      !!point.wallet &&
      !!route.wallet &&
      point.wallet.platform === route.wallet.platform &&
      point.wallet.address === route.wallet.address
    );
  }
  return true;
}
