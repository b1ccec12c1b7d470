// "追问 AI": the conversation of the shown report (questions as plain text, answers rendered with
// the report's terms, streaming while they arrive), the suggested questions, the progress of a
// question in flight, failed notices with their retry, and the composer.
import { useSignal } from '@preact/signals';
import type { JSX } from 'preact';
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import { normaliseServiceText } from '../../core/api/normaliseServiceText';
import { currentLanguage, translate } from '../../core/language/language';
import { ReportHtml } from '../ReportHtml';
import { renderServiceHtml } from '../reportRender';
import type { TermsContext } from '../reportTerms';
import { isFailedNotice, type Conversation, type Message } from './conversationStore';
import { sendsOnEnter } from './composerKeys';
import { countdownSeconds, type FollowUps } from './followUps';
import './followUp.css';

export const SUGGESTED_QUESTIONS = [
  '现在怎么做？',
  '多空条件怎么确认？',
  '什么情况下当前判断会失效？',
  '为什么现在建议观望？',
] as const;
export const QUESTION_LIMIT = 500;
const END_SLACK_PX = 35;

// The seconds the countdown and the progress line show, ticking while either runs.
function useClock(running: boolean): number {
  const now = useSignal(Date.now());
  useEffect(() => {
    if (!running) return;
    now.value = Date.now();
    const timer = setInterval(() => (now.value = Date.now()), 1000);
    return () => clearInterval(timer);
  }, [running]);
  return running ? now.value : Date.now();
}

// A link in an answer still arriving goes nowhere: its text may change under the pointer.
function cancelLinkClick(event: MouseEvent): void {
  if (!(event.target instanceof Element) || !event.target.closest('a, area')) return;
  event.preventDefault();
  event.stopPropagation();
}

// `text` and `streaming` are passed apart: an answer still arriving is one object whose text grows.
function MessageView(props: {
  message: Message;
  text: string;
  streaming: boolean;
  terms: TermsContext;
  wait: number;
  onRetry(): void;
  onDownload(): void;
}): JSX.Element {
  const { message } = props;
  if (message.role === 'user') return <p class="follow-question">{normaliseServiceText(message.text)}</p>;
  if (isFailedNotice(message)) {
    return (
      <div class="follow-failed" data-follow-failed>
        <span>{translate(message.text)}</span>
        {message.code === 'CLIENT_UPDATE_REQUIRED' ? (
          <button type="button" class="panel-link" onClick={props.onDownload}>
            {translate('前往官网下载')}
          </button>
        ) : (
          <button type="button" disabled={props.wait > 0} onClick={props.onRetry} data-follow-retry>
            {props.wait > 0 ? `${props.wait}${translate('秒后重试')}` : translate('重试')}
          </button>
        )}
      </div>
    );
  }
  void currentLanguage.value;
  const html = renderServiceHtml(props.text, props.terms, true, props.streaming);
  return (
    <div
      class={props.streaming ? 'follow-answer is-streaming' : 'follow-answer'}
      onClick={props.streaming ? cancelLinkClick : undefined}
      data-follow-answer
    >
      <ReportHtml html={html} />
    </div>
  );
}

interface Props {
  followUps: FollowUps;
  conversation: Conversation;
  terms: TermsContext;
  // Re-read on every change of the conversations.
  version: number;
  onDownload(): void;
}

export function FollowUpSection({ followUps, conversation, terms, version, onDownload }: Props): JSX.Element {
  const list = useRef<HTMLDivElement>(null);
  const atEnd = useRef(true);
  const newer = useSignal(false);
  const wait = countdownSeconds(conversation.retryAt, Date.now());
  const now = useClock(wait > 0 || conversation.pending);
  const waitNow = countdownSeconds(conversation.retryAt, now);
  const lastText = conversation.messages.at(-1)?.text ?? '';
  const hasAnswerText = conversation.messages.some(
    (message) => message.role === 'ai' && 'streaming' in message && message.streaming,
  );

  // New text follows the reader only while the reader is at the end.
  useLayoutEffect(() => {
    const element = list.current;
    if (!element) return;
    if (atEnd.current) element.scrollTop = element.scrollHeight;
    else newer.value = true;
  }, [conversation.messages.length, lastText, version]);
  useLayoutEffect(() => {
    atEnd.current = true;
    newer.value = false;
  }, [conversation]);

  const toEnd = () => {
    const element = list.current;
    if (element) element.scrollTop = element.scrollHeight;
    atEnd.current = true;
    newer.value = false;
  };
  const empty = conversation.messages.length === 0 && !conversation.pending;
  const asked = conversation.messages.some((message) => message.role === 'user');
  return (
    <section class="follow-up" data-follow-up>
      <h4>{translate('追问 AI')}</h4>
      {empty && <p class="follow-intro">{translate('可继续追问本次解盘的依据、入场条件与失效位置。')}</p>}
      {!asked && (
        <div class="follow-suggestions">
          {SUGGESTED_QUESTIONS.map((question) => (
            <button
              key={question}
              type="button"
              disabled={conversation.pending}
              onClick={() => {
                followUps.setDraft(question);
                void followUps.sendQuestion();
              }}
            >
              {translate(question)}
            </button>
          ))}
        </div>
      )}
      <div
        ref={list}
        class="follow-messages"
        onScroll={() => {
          const element = list.current;
          if (!element) return;
          atEnd.current = element.scrollHeight - element.scrollTop - element.clientHeight < END_SLACK_PX;
          if (atEnd.current) newer.value = false;
        }}
        data-follow-messages
      >
        {conversation.messages.map((message, index) => (
          <MessageView
            key={`${index}:${message.role}`}
            message={message}
            text={message.text}
            streaming={'streaming' in message && message.streaming === true}
            terms={terms}
            wait={waitNow}
            onRetry={() => isFailedNotice(message) && void followUps.sendQuestion(message)}
            onDownload={onDownload}
          />
        ))}
        {conversation.pending && !hasAnswerText && (
          <p class="follow-progress" data-follow-progress>
            <span>{translate(conversation.progress || '正在读取报告')}</span>
            <small>
              {translate('已用时 ')}
              {Math.max(0, Math.floor((now - conversation.started) / 1000))}
              {translate(' 秒')}
            </small>
          </p>
        )}
      </div>
      {newer.value && (
        <button type="button" class="follow-newer" onClick={toEnd}>
          {translate('查看新回复 ↓')}
        </button>
      )}
    </section>
  );
}

// `version` makes it draw again when the (mutable) conversation changes.
export function Composer(props: {
  followUps: FollowUps;
  conversation: Conversation;
  version: number;
}): JSX.Element {
  const { followUps, conversation } = props;
  const now = useClock(conversation.retryAt > Date.now());
  const wait = countdownSeconds(conversation.retryAt, now);
  const blank = conversation.draft.trim() === '';
  return (
    <form
      class="follow-composer"
      onSubmit={(event) => {
        event.preventDefault();
        void followUps.sendQuestion();
      }}
      data-composer
    >
      <textarea
        rows={1}
        maxLength={QUESTION_LIMIT}
        placeholder={translate('输入你想追问的问题…')}
        value={conversation.draft}
        onInput={(event) => followUps.setDraft((event.currentTarget as HTMLTextAreaElement).value)}
        onKeyDown={(event) => {
          if (!sendsOnEnter(event)) return;
          event.preventDefault();
          void followUps.sendQuestion();
        }}
      />
      <button type="submit" disabled={conversation.pending || wait > 0 || blank} data-send>
        {wait > 0 ? `${wait}${translate('秒')}` : translate('发送')}
      </button>
    </form>
  );
}
