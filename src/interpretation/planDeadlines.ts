// Each plan card keeps its own clock, so a plan runs out on screen at its deadline with no other event:
// the clock is read again 1 ms after the earliest deadline still ahead, whenever the deadlines change,
// and when the window becomes visible again (timers may have slept while it was hidden).
import { useEffect, useState } from 'preact/hooks';
import { asRecord, ownDeadline, parseDeadline } from './planRules';

// The longest delay a browser timer takes without firing at once.
export const LONGEST_TIMER = 2_147_483_647;

// The deadlines of the given plans, scenarios or branches, ascending and without repeats.
export function deadlinesOf(plans: readonly unknown[]): number[] {
  const found = plans
    .map((plan) => parseDeadline(ownDeadline(asRecord(plan))))
    .filter((deadline): deadline is number => deadline !== null);
  return [...new Set(found)].sort((a, b) => a - b);
}

// How long until the clock must be read again, or null when no deadline lies ahead.
export function nextTickDelay(deadlines: readonly number[], now: number): number | null {
  const next = deadlines.find((deadline) => deadline > now);
  return next === undefined ? null : Math.min(next - now + 1, LONGEST_TIMER);
}

export function usePlanNow(deadlines: readonly number[]): number {
  const [now, setNow] = useState(() => Date.now());
  const key = deadlines.join(',');

  useEffect(() => {
    setNow(Date.now());
    const onVisibility = () => {
      if (document.visibilityState === 'visible') setNow(Date.now());
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, [key]);

  useEffect(() => {
    const delay = nextTickDelay(deadlines, now);
    if (delay === null) return undefined;
    const timer = setTimeout(() => setNow(Date.now()), delay);
    return () => clearTimeout(timer);
    // The key stands for the deadlines' contents.
  }, [key, now]);

  return now;
}
