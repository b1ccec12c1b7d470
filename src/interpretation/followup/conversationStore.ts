// Every report's follow-up conversation for as long as the screen lives, keyed by the
// interpretation owner and the report (or, before it has an id, the board). Past 32 conversations
// the oldest idle ones without a draft go; one with a question in flight or a draft never does.
import { signal } from '@preact/signals';

export const CONVERSATION_LIMIT = 32;

export interface QuestionMessage {
  role: 'user';
  text: string;
  request_id: string;
}

export interface AnswerMessage {
  role: 'ai';
  text: string;
  streaming?: boolean;
  request_id?: string;
}

export interface FailedNotice {
  role: 'ai';
  text: string;
  failed: true;
  code: string;
  question: string;
  request_id: string;
  symbol: string;
  history_id: number | null;
  school: string;
}

export type Message = QuestionMessage | AnswerMessage | FailedNotice;

export interface Conversation {
  messages: Message[];
  draft: string;
  pending: boolean;
  started: number;
  progress: string;
  retryAt: number;
  requestId: string | null;
}

export const isFailedNotice = (message: Message | undefined): message is FailedNotice =>
  message !== undefined && 'failed' in message && message.failed === true;

// "<history id>" for a report that has one, else "draft:<board key>".
export function conversationKey(historyId: number | null, boardKey: string): string {
  return historyId !== null ? String(historyId) : `draft:${boardKey}`;
}

const pairKey = (owner: string, key: string) => JSON.stringify([owner, key]);

export class ConversationStore {
  private readonly records = new Map<string, { owner: string; record: Conversation }>();
  // Raised on every change, so views re-read what they show.
  readonly version = signal(0);
  private flying = 0;

  changed(): void {
    this.version.value += 1;
  }

  get inFlight(): number {
    return this.flying;
  }

  countFlight(delta: 1 | -1): void {
    this.flying = Math.max(0, this.flying + delta);
    this.changed();
  }

  find(owner: string, key: string): Conversation | undefined {
    return this.records.get(pairKey(owner, key))?.record;
  }

  open(owner: string, key: string, initial: readonly Message[] = []): Conversation {
    const id = pairKey(owner, key);
    const found = this.records.get(id);
    if (found) return found.record;
    const record: Conversation = {
      messages: [...initial],
      draft: '',
      pending: false,
      started: 0,
      progress: '',
      retryAt: 0,
      requestId: null,
    };
    this.records.set(id, { owner, record });
    this.evict(id);
    return record;
  }

  // Oldest first, sparing the one just made.
  private evict(spare: string): void {
    for (const [id, { record }] of this.records) {
      if (this.records.size <= CONVERSATION_LIMIT) return;
      if (id !== spare && !record.pending && record.draft === '') this.records.delete(id);
    }
  }

  hasDraft(owner: string): boolean {
    for (const entry of this.records.values())
      if (entry.owner === owner && entry.record.draft.trim() !== '') return true;
    return false;
  }

  clear(): void {
    this.records.clear();
    this.flying = 0;
    this.changed();
  }
}
