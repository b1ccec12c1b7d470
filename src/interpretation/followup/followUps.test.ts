import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ServiceError } from '../../core/api/serviceError';
import { deferred, type Deferred } from '../../core/deferred.testutil';
import type { AskRequest } from '../interpretationTypes';
import { sendsOnEnter } from './composerKeys';
import { CONVERSATION_LIMIT, ConversationStore, isFailedNotice, type Message } from './conversationStore';
import { countdownSeconds, FollowUps, type ShownReport } from './followUps';

const NOW = Date.parse('2026-12-17T08:00:00Z');

interface Ask {
  body: AskRequest;
  answer: Deferred<unknown>;
  delta(text: string): void;
  progress(phase: string): void;
}

function harness() {
  const asks: Ask[] = [];
  const store = new ConversationStore();
  const cached: Message[][] = [];
  const elsewhere: number[] = [];
  const state = { owner: 'u1:t', open: true, active: true, shown: 101 as number | null };
  let ids = 0;
  const report = (): ShownReport | null =>
    state.shown === null
      ? null
      : {
          id: state.shown,
          symbol: 'BTCUSDT',
          school: '缠论',
          timeframe: '1h',
          analyzed_at: 'x',
          reference_price: 1,
          boardKey: 'BTCUSDT:1h:缠论',
        };
  const followUps = new FollowUps({
    client: {
      requestInterpretation: ((
        _path: string,
        options: {
          body: AskRequest;
          onDelta: (update: { text: string }) => void;
          onProgress: (record: { phase: string }) => void;
        },
      ) => {
        const answer = deferred<unknown>();
        asks.push({
          body: options.body,
          answer,
          delta: (text) => options.onDelta({ text }),
          progress: (phase) => options.onProgress({ phase }),
        });
        return answer.promise;
      }) as never,
    },
    store,
    owner: () => state.owner,
    shown: report,
    isOpen: () => state.open,
    onScreen: (id) => state.active && state.shown === id,
    copyToCache: (_report, messages) => cached.push(messages),
    initialMessages: () => [],
    replyElsewhere: (descriptor) => elsewhere.push(descriptor.id),
    now: () => Date.now(),
    newRequestId: () => `q-${++ids}`,
  });
  const ask = (index: number): Ask => {
    const found = asks[index];
    if (!found) throw new Error(`no ask ${index}`);
    return found;
  };
  const conversation = () => {
    const found = followUps.current();
    if (!found) throw new Error('no report shown');
    return found;
  };
  return { followUps, store, asks, ask, cached, elsewhere, state, conversation };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

describe('sending a follow-up question', () => {
  it('sends one ask for a double press and replaces the streamed text with each record', async () => {
    const h = harness();
    h.followUps.setDraft(' 现在怎么做？ ');
    const first = h.followUps.sendQuestion();
    void h.followUps.sendQuestion();
    expect(h.asks).toHaveLength(1);
    expect(h.ask(0).body).toEqual({
      symbol: 'BTCUSDT',
      question: '现在怎么做？',
      history_id: 101,
      request_id: 'q-1',
      school: '缠论',
      progress: true,
    });
    expect(h.conversation().draft).toBe('');
    h.ask(0).progress('answering_question');
    expect(h.conversation().progress).toBe('AI 正在解答');
    h.ask(0).delta('先');
    h.ask(0).delta('先等回踩');
    expect(h.conversation().messages.map((m) => m.text)).toEqual(['现在怎么做？', '先等回踩']);
    h.ask(0).answer.resolve({ answer: '先等回踩确认。' });
    await first;
    expect(h.conversation().messages).toEqual([
      { role: 'user', text: '现在怎么做？', request_id: 'q-1' },
      { role: 'ai', text: '先等回踩确认。' },
    ]);
    expect(h.conversation().pending).toBe(false);
    expect(h.store.inFlight).toBe(0);
    expect(h.elsewhere).toEqual([]);
  });

  it('drops a broken stream\u2019s partial answer, leaves a notice and puts the question back', async () => {
    const h = harness();
    h.followUps.setDraft('多空条件怎么确认？');
    const send = h.followUps.sendQuestion();
    h.ask(0).delta('部分');
    h.ask(0).answer.reject(new ServiceError('连接中断'));
    await send;
    const messages = h.conversation().messages;
    expect(messages.map((m) => m.text)).toEqual(['多空条件怎么确认？', '连接中断']);
    expect(isFailedNotice(messages[1])).toBe(true);
    expect(h.conversation().draft).toBe('多空条件怎么确认？');
  });

  it.each([
    ['explicit', true],
    ['implicit', false],
  ])('an %s retry reuses the request id and removes the notice', async (_name, explicit) => {
    const h = harness();
    h.followUps.setDraft('为什么？');
    const send = h.followUps.sendQuestion();
    h.ask(0).answer.reject(new ServiceError('失败'));
    await send;
    const notice = h.conversation().messages.at(-1);
    if (!isFailedNotice(notice)) throw new Error('no notice');
    const retry = h.followUps.sendQuestion(explicit ? notice : undefined);
    expect(h.ask(1).body.request_id).toBe('q-1');
    expect(h.conversation().messages.map((m) => m.text)).toEqual(['为什么？']);
    h.ask(1).answer.resolve({ answer: '因为。' });
    await retry;
    expect(h.conversation().messages.map((m) => m.text)).toEqual(['为什么？', '因为。']);
  });

  it('keeps a draft typed meanwhile instead of putting the failed question back', async () => {
    const h = harness();
    h.followUps.setDraft('甲');
    const send = h.followUps.sendQuestion();
    h.followUps.setDraft('乙');
    h.ask(0).answer.reject(new ServiceError('失败'));
    await send;
    expect(h.conversation().draft).toBe('乙');
  });

  it.each([
    [30, 30],
    [undefined, 60],
    [0.2, 1],
  ])('a 429 with Retry-After %s counts down %i s on both buttons', async (retryAfter, seconds) => {
    const h = harness();
    h.followUps.setDraft('现在？');
    const send = h.followUps.sendQuestion();
    h.ask(0).answer.reject(new ServiceError('请求过于频繁', { status: 429, retryAfter }));
    await send;
    expect(countdownSeconds(h.conversation().retryAt, Date.now())).toBe(seconds);
    void h.followUps.sendQuestion();
    expect(h.asks).toHaveLength(1);
    vi.setSystemTime(NOW + seconds * 1000);
    void h.followUps.sendQuestion();
    expect(h.asks).toHaveLength(2);
  });

  it.each([
    ['the screen closed', (h: ReturnType<typeof harness>) => void (h.state.open = false)],
    ['the owner changed', (h: ReturnType<typeof harness>) => void (h.state.owner = 'u2:t')],
  ])('changes nothing once %s', async (_name, change) => {
    const h = harness();
    h.followUps.setDraft('现在？');
    const conversation = h.conversation();
    const send = h.followUps.sendQuestion();
    change(h);
    h.ask(0).delta('不该出现');
    h.ask(0).answer.resolve({ answer: '不该出现' });
    await send;
    expect(conversation.messages.map((m) => m.text)).toEqual(['现在？']);
  });

  it('queues a reply that arrives while another report is shown', async () => {
    const h = harness();
    h.followUps.setDraft('现在？');
    const send = h.followUps.sendQuestion();
    h.state.shown = 102;
    h.ask(0).answer.resolve({ answer: '好。' });
    await send;
    expect(h.elsewhere).toEqual([101]);
    h.state.shown = 101;
    expect(h.conversation().messages.map((m) => m.text)).toEqual(['现在？', '好。']);
  });

  it('sends nothing without a shown report or for a blank draft', () => {
    const h = harness();
    h.followUps.setDraft('   ');
    void h.followUps.sendQuestion();
    h.state.shown = null;
    void h.followUps.sendQuestion();
    expect(h.asks).toEqual([]);
  });
});

describe('conversation store', () => {
  it('evicts the oldest idle conversations without a draft past 32, never one with a draft or in flight', () => {
    const store = new ConversationStore();
    store.open('o', 'kept').draft = '草稿';
    store.open('o', 'busy').pending = true;
    for (let i = 0; i < CONVERSATION_LIMIT - 2; i += 1) store.open('o', `r${i}`);
    store.open('o', 'new');
    expect(store.find('o', 'kept')).toBeDefined();
    expect(store.find('o', 'busy')).toBeDefined();
    expect(store.find('o', 'r0')).toBeUndefined();
    expect(store.find('o', 'r1')).toBeDefined();
    expect(store.find('o', 'new')).toBeDefined();
    expect(store.hasDraft('o')).toBe(true);
    expect(store.hasDraft('other')).toBe(false);
  });
});

describe('composer keys', () => {
  it.each([
    [{ key: 'Enter' }, true],
    [{ key: 'Enter', shiftKey: true }, false],
    [{ key: 'Enter', ctrlKey: true }, false],
    [{ key: 'Enter', isComposing: true }, false],
    [{ key: 'Enter', keyCode: 229 }, false],
    [{ key: 'a' }, false],
  ])('%j sends: %s', (event, sends) => {
    expect(sendsOnEnter(event)).toBe(sends);
  });
});
