// Sending a follow-up question about the shown report and following its answer. Each conversation
// has at most one question in flight; every continuation first checks that the screen is open,
// the owner is the same and the conversation still waits for this very question.
import { ServiceError } from '../../core/api/serviceError';
import { ASK_PATH, ASK_TIMEOUT_MS, type InterpretationClient } from '../interpretationClient';
import type { AskRequest } from '../interpretationTypes';
import { phaseLabel } from '../progressText';
import {
  conversationKey,
  isFailedNotice,
  type AnswerMessage,
  type Conversation,
  type ConversationStore,
  type FailedNotice,
  type Message,
} from './conversationStore';

export const ASK_FAILED_MESSAGE = '暂时无法完成追问，请重试';
export const PREPARING_REPLY = '正在准备回复';
export const DEFAULT_RETRY_SECONDS = 60;

// The report a question is about, as the notice of a reply that arrived elsewhere names it.
export interface ReportDescriptor {
  id: number;
  symbol: string;
  school: string;
  timeframe: string;
  analyzed_at: unknown;
  reference_price: unknown;
}

export interface ShownReport extends ReportDescriptor {
  boardKey: string;
}

export interface FollowUpDeps {
  client: Pick<InterpretationClient, 'requestInterpretation'>;
  store: ConversationStore;
  owner(): string;
  // The report shown now with its id, or null when none is.
  shown(): ShownReport | null;
  isOpen(): boolean;
  // The screen is active and shows this report.
  onScreen(historyId: number): boolean;
  // Into the recent-result entry of the report's board, when that entry holds this report.
  copyToCache(report: ShownReport, messages: Message[]): void;
  // The messages a conversation starts with (those restored with a cached report).
  initialMessages(): Message[];
  replyElsewhere(report: ReportDescriptor): void;
  now(): number;
  newRequestId(): string;
}

// Whole seconds left before another question may go, rounded up; 0 when none.
export function countdownSeconds(retryAt: number, now: number): number {
  return retryAt > now ? Math.ceil((retryAt - now) / 1000) : 0;
}

function retryAtAfter(error: unknown, now: number): number {
  if (!(error instanceof ServiceError) || error.status !== 429) return 0;
  const delay =
    typeof error.retryAfter === 'number' && error.retryAfter > 0 ? error.retryAfter : DEFAULT_RETRY_SECONDS;
  return now + Math.max(1, delay) * 1000;
}

// The question a send carries: a retry's (explicit, or implied by a draft equal to the last failed
// question of this report), else the draft; null when nothing may go now.
function questionToSend(
  conversation: Conversation,
  shown: ShownReport,
  retryOf: FailedNotice | undefined,
  now: number,
): { question: string; notice: FailedNotice | undefined } | null {
  const draft = conversation.draft.trim();
  const last = conversation.messages.at(-1);
  const implied =
    isFailedNotice(last) && last.question === draft && last.history_id === shown.id ? last : undefined;
  const notice = retryOf ?? implied;
  const question = notice ? notice.question : draft;
  if (!question || conversation.pending || conversation.retryAt > now) return null;
  if (
    notice &&
    (notice.symbol !== shown.symbol || notice.history_id !== shown.id || notice.school !== shown.school)
  )
    return null;
  return { question, notice };
}

function failedNotice(error: unknown, question: string, requestId: string, shown: ShownReport): FailedNotice {
  const code = (error as { code?: unknown } | null)?.code;
  return {
    role: 'ai',
    text: error instanceof Error && error.message ? error.message : ASK_FAILED_MESSAGE,
    failed: true,
    code: typeof code === 'string' ? code : '',
    question,
    request_id: requestId,
    symbol: shown.symbol,
    history_id: shown.id,
    school: shown.school,
  };
}

export class FollowUps {
  constructor(private readonly deps: FollowUpDeps) {}

  // The conversation of the shown report (made on first use), or null when no report is shown.
  current(): Conversation | null {
    const shown = this.deps.shown();
    if (!shown) return null;
    return this.deps.store.open(
      this.deps.owner(),
      conversationKey(shown.id, shown.boardKey),
      this.deps.initialMessages(),
    );
  }

  setDraft(text: string): void {
    const conversation = this.current();
    if (!conversation) return;
    conversation.draft = text;
    this.deps.store.changed();
  }

  async sendQuestion(retryOf?: FailedNotice): Promise<void> {
    const { deps } = this;
    const shown = deps.shown();
    const conversation = this.current();
    if (!shown || !conversation) return;
    const owner = deps.owner();
    const chosen = questionToSend(conversation, shown, retryOf, deps.now());
    if (!chosen) return;
    const { question, notice } = chosen;
    const requestId = notice?.request_id ?? deps.newRequestId();
    const descriptor: ReportDescriptor = {
      id: shown.id,
      symbol: shown.symbol,
      school: shown.school,
      timeframe: shown.timeframe,
      analyzed_at: shown.analyzed_at,
      reference_price: shown.reference_price,
    };
    conversation.pending = true;
    conversation.started = deps.now();
    conversation.progress = PREPARING_REPLY;
    conversation.requestId = requestId;
    deps.store.countFlight(1);
    conversation.messages = notice
      ? conversation.messages.filter((message) => message !== notice)
      : [...conversation.messages, { role: 'user', text: question, request_id: requestId }];
    if (conversation.draft.trim() === question) conversation.draft = '';
    deps.copyToCache(shown, conversation.messages);
    deps.store.changed();

    const current = () => deps.isOpen() && deps.owner() === owner && conversation.requestId === requestId;
    let answer: AnswerMessage | null = null;
    const body: AskRequest = {
      symbol: shown.symbol,
      question,
      history_id: shown.id,
      request_id: requestId,
      school: shown.school,
      progress: true,
    };
    try {
      const result = await deps.client.requestInterpretation(ASK_PATH, {
        method: 'POST',
        body,
        auth: true,
        timeout: ASK_TIMEOUT_MS,
        onProgress: (record) => {
          if (!current()) return;
          conversation.progress = phaseLabel(record);
          deps.store.changed();
        },
        onDelta: (update) => {
          if (!current()) return;
          if (!answer) {
            answer = { role: 'ai', text: '', streaming: true, request_id: requestId };
            conversation.messages = [...conversation.messages, answer];
          }
          answer.text = update.text;
          deps.store.changed();
        },
      });
      if (!current()) return;
      const final: AnswerMessage = { role: 'ai', text: result.answer };
      const streamed = answer;
      conversation.messages = streamed
        ? conversation.messages.map((message) => (message === streamed ? final : message))
        : [...conversation.messages, final];
      deps.copyToCache(shown, conversation.messages);
      if (!deps.onScreen(shown.id)) deps.replyElsewhere(descriptor);
    } catch (error) {
      if (!current()) return;
      const streamed = answer;
      conversation.messages = conversation.messages.filter((message) => message !== streamed);
      conversation.retryAt = retryAtAfter(error, deps.now());
      conversation.messages = [...conversation.messages, failedNotice(error, question, requestId, shown)];
      deps.copyToCache(shown, conversation.messages);
      if (conversation.draft === '') conversation.draft = question;
    } finally {
      if (conversation.requestId === requestId) {
        conversation.pending = false;
        conversation.requestId = null;
      }
      deps.store.countFlight(-1);
    }
  }
}
