// Results shown lately, per interpretation owner and board, so switching back to a board shows its
// report again without asking the service. Memory only: lost with the page.
import { RecentMap } from '../../core/util/recentMap';
import type { Analysis, Packet } from '../interpretationTypes';
import { timeMs } from '../../core/util/localTime';

export const RECENT_RESULTS_PER_OWNER = 20;
export const RECENT_RESULT_MAX_AGE_MS = 4 * 60 * 60 * 1000;

import type { Message } from '../followup/conversationStore';

export type ConversationMessage = Message;

export interface RecentResult {
  analysis: Analysis;
  packet: Packet;
  school: string;
  analyzed_at: unknown;
  history_id: number | null;
  msgs: ConversationMessage[];
}

// Usable from the moment of analysis up to four hours later, both ends included; a time in the
// future or none at all is not usable.
export function isUsable(entry: RecentResult | undefined, now: number): entry is RecentResult {
  if (!entry?.analysis) return false;
  const age = now - timeMs(entry.analyzed_at);
  return Number.isFinite(age) && age >= 0 && age <= RECENT_RESULT_MAX_AGE_MS;
}

export class RecentResultCache {
  private readonly owners = new Map<string, RecentMap<RecentResult>>();

  write(owner: string, boardKey: string, entry: RecentResult): void {
    let table = this.owners.get(owner);
    if (!table) {
      table = new RecentMap<RecentResult>(RECENT_RESULTS_PER_OWNER);
      this.owners.set(owner, table);
    }
    table.set(boardKey, entry);
  }

  usable(owner: string, boardKey: string, now: number): RecentResult | null {
    const entry = this.owners.get(owner)?.get(boardKey);
    return isUsable(entry, now) ? entry : null;
  }

  // A conversation's messages into the board's entry, only when that entry holds the same report;
  // the entry keeps its place among the newest.
  updateMessages(owner: string, boardKey: string, historyId: number, msgs: ConversationMessage[]): void {
    const table = this.owners.get(owner);
    const entry = table?.get(boardKey);
    if (table && entry && entry.history_id === historyId) table.set(boardKey, { ...entry, msgs });
  }

  findReport(owner: string, historyId: number): RecentResult | null {
    for (const entry of this.owners.get(owner)?.values() ?? [])
      if (entry.history_id === historyId) return entry;
    return null;
  }

  size(owner: string): number {
    return this.owners.get(owner)?.size ?? 0;
  }
}
