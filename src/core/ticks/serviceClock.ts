// The service clock as the page estimates it from its own pings: the service time at one
// monotonic moment, moved on by the monotonic time passed since.
export const MAX_ROUND_TRIP_MS = 10_000;
export const FRESH_AHEAD_MS = 2_000;
export const FRESH_BEHIND_MS = 10_000;

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

export class ServiceClock {
  private estimate: { serviceMs: number; at: number } | null = null;

  reset(): void {
    this.estimate = null;
  }

  // Takes a pong's service time (seconds) and the monotonic time of the ping it answers; answers
  // whether the pong was usable. A long round trip says too little about the service's time.
  feed(serverTime: unknown, clientMono: unknown, now: number): boolean {
    if (!isFiniteNumber(serverTime) || !isFiniteNumber(clientMono) || now < clientMono) return false;
    const roundTrip = now - clientMono;
    if (roundTrip > MAX_ROUND_TRIP_MS) return false;
    this.estimate = { serviceMs: serverTime * 1000 + roundTrip / 2, at: now };
    return true;
  }

  // The service time in milliseconds at the monotonic time `now`, or null before a usable pong.
  serviceTime(now: number): number | null {
    if (!this.estimate) return null;
    return this.estimate.serviceMs + Math.max(0, now - this.estimate.at);
  }

  // A tick stamped `ts` (service seconds) is fresh when it is at most 2 s ahead of the service
  // clock and at most 10 s behind it; without an estimate nothing is fresh.
  isFresh(ts: number, now: number): boolean {
    const serviceNow = this.serviceTime(now);
    if (serviceNow === null) return false;
    const age = serviceNow - ts * 1000;
    return age >= -FRESH_AHEAD_MS && age <= FRESH_BEHIND_MS;
  }
}
