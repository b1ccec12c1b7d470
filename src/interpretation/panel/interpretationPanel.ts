// The interpretation panel's state and its rules: which board is shown, which analyses run, what
// the result area shows and what each answer may still change when it arrives. Every continuation
// checks the sequence it started with, the board's newest analysis, the interpretation owner and
// the symbol before it touches anything, so an answer that lost any of them changes nothing.
import { batch, signal } from '@preact/signals';
import { normaliseServiceText } from '../../core/api/normaliseServiceText';
import { isInterval as isChartInterval } from '../../core/candles/intervals';
import {
  boardKey,
  isAnalysisTimeframe,
  isJointSchool,
  isSchool,
  type AnalysisTimeframe,
  type Board,
  type BoardKey,
  type School,
} from '../board';
import {
  ANALYZE_PATH,
  ANALYZE_TIMEOUT_MS,
  analyzeRequest,
  type InterpretationClient,
} from '../interpretationClient';
import { isSilentCancellation } from '../interpretationErrors';
import type { Analysis, AnalyzeResult, Packet } from '../interpretationTypes';
import { periodSelectionNotice } from '../progressText';
import { reportIdentity, resolveReportBoard } from '../reportBoard';
import { asRecord } from '../planRules';
import { baseOf } from '../board';
import {
  ANALYSIS_FAILED_MESSAGE,
  boardLabel,
  FINISHED_ELSEWHERE_TOAST_SUFFIX,
  preferredSide,
  type Origin,
} from './panelTexts';
import type { ShownReport } from '../followup/followUps';
import { RecentResultCache, type ConversationMessage, type RecentResult } from './recentResults';
import { ALL_SCHOOLS_OFFERED, offeredSchools, type OfferedSchool } from './schoolChoice';

export interface RunningAnalysis {
  board: Board;
  key: BoardKey;
  sequence: number;
  startedAt: number;
  progress: { phase: string; timeframe?: string } | null;
}

export interface FinishedElsewhere {
  board: Board;
  historyId: number;
  label: string;
  record: Record<string, unknown>;
  packet: Packet;
  analyzedAt: unknown;
}

export interface ReplyElsewhere {
  historyId: number;
  school: string;
}

export interface PanelError {
  message: string;
  code: string | null;
}

// What the panel needs of the chart beside it.
export interface PanelChart {
  interval(): string;
  setInterval(interval: string): void;
}

// What the history drawer will do; until it exists the panel fills it with its own fallbacks.
export interface HistorySeam {
  reload(): void;
}

export interface PanelDeps {
  client: Pick<InterpretationClient, 'requestInterpretation' | 'packet' | 'schools'>;
  interpretationOwner(): string;
  ownerId(): string;
  chart: PanelChart;
  history: HistorySeam;
  storeSchool(school: School): void;
  pushSettings(): void;
  putVeru(kind: string, id: unknown, data: unknown, options: Record<string, unknown>): Promise<unknown>;
  toast(text: string): void;
  now(): number;
  newRequestId(): string;
}

export interface PanelStart {
  symbol: string;
  school: School;
  timeframe: AnalysisTimeframe;
}

const PREVIEW_FIELDS = [
  'bias',
  'confidence',
  'summary',
  'plans',
  'current_plan',
  'trade_plan',
  'invalidation',
  'bull_factors',
  'bear_factors',
] as const;

function errorOf(error: unknown): PanelError {
  const message = error instanceof Error && error.message ? error.message : ANALYSIS_FAILED_MESSAGE;
  const code = (error as { code?: unknown } | null)?.code;
  return { message, code: typeof code === 'string' ? code : null };
}

export class InterpretationPanel {
  readonly school = signal<School>('ICT/SMC');
  readonly offered = signal<readonly OfferedSchool[]>(ALL_SCHOOLS_OFFERED);
  readonly timeframe = signal<AnalysisTimeframe>('1h');
  readonly symbol = signal('BTCUSDT');
  readonly analysis = signal<Analysis | null>(null);
  readonly packet = signal<Packet | null>(null);
  readonly reportId = signal<number | null>(null);
  readonly origin = signal<Origin | null>(null);
  readonly messages = signal<ConversationMessage[]>([]);
  readonly justFinished = signal(false);
  readonly starting = signal(false);
  readonly running = signal<readonly RunningAnalysis[]>([]);
  readonly error = signal<PanelError | null>(null);
  readonly finishedElsewhere = signal<FinishedElsewhere | null>(null);
  readonly repliesElsewhere = signal<readonly ReplyElsewhere[]>([]);
  readonly selectedSide = signal<'long' | 'short'>('long');

  readonly cache = new RecentResultCache();
  private analysisSequence = 0;
  private packetSequence = 0;
  private readonly latest = new Map<BoardKey, number>();
  private readonly pendingIds = new Map<string, string>();
  private activated = false;
  private closed = false;
  private ownerKey: string;

  constructor(
    private readonly deps: PanelDeps,
    start: PanelStart,
  ) {
    this.symbol.value = start.symbol;
    this.school.value = start.school;
    this.timeframe.value = start.timeframe;
    this.ownerKey = deps.interpretationOwner();
  }

  board(): Board {
    return { symbol: this.symbol.value, school: this.school.value, timeframe: this.timeframe.value };
  }

  // A board is busy while it starts or while any of its analyses runs.
  isBusy(key: BoardKey = boardKey(this.board())): boolean {
    if (key === boardKey(this.board()) && this.starting.value) return true;
    return this.running.value.some((entry) => entry.key === key);
  }

  runningEntry(): RunningAnalysis | undefined {
    const key = boardKey(this.board());
    return this.running.value.find((entry) => entry.key === key);
  }

  close(): void {
    this.closed = true;
  }

  isOpen(): boolean {
    return !this.closed;
  }

  // The shown report with its id, as a follow-up question names it; null while none is shown.
  shownReport(): ShownReport | null {
    const analysis = this.analysis.value;
    const id = this.reportId.value;
    if (!analysis || id === null) return null;
    const packet = this.packet.value;
    const identity = reportIdentity(packet, analysis, this.board());
    return {
      id,
      symbol: this.symbol.value,
      school: identity.school,
      timeframe: identity.timeframe,
      analyzed_at: this.origin.value?.analyzedAt,
      reference_price: packet?.reference_price,
      boardKey: boardKey(identity),
    };
  }

  owner(): string {
    return this.ownerKey;
  }

  // A conversation changed: its messages go with the report into the board's cache entry.
  copyMessages(boardKeyOfReport: string, historyId: number, msgs: ConversationMessage[]): void {
    this.cache.updateMessages(this.ownerKey, boardKeyOfReport, historyId, msgs);
    if (this.reportId.value === historyId) this.messages.value = msgs;
  }

  replyArrivedElsewhere(reply: ReplyElsewhere): void {
    this.repliesElsewhere.value = [...this.repliesElsewhere.value, reply];
  }

  // "查看回复": the reply leaves the queue (the history drawer opens its report).
  dropReply(historyId: number): void {
    this.repliesElsewhere.value = this.repliesElsewhere.value.filter(
      (reply) => reply.historyId !== historyId,
    );
  }

  // A new token starts the panel empty: nothing shown belongs to the new owner.
  private followOwner(): string {
    const owner = this.deps.interpretationOwner();
    if (owner !== this.ownerKey) {
      this.ownerKey = owner;
      this.analysisSequence += 1;
      this.packetSequence += 1;
      batch(() => {
        this.clearShown();
        this.finishedElsewhere.value = null;
        this.repliesElsewhere.value = [];
      });
    }
    return owner;
  }

  // ---- showing and dropping a report --------------------------------------------------------

  private clearShown(): void {
    this.analysis.value = null;
    this.packet.value = null;
    this.reportId.value = null;
    this.origin.value = null;
    this.messages.value = [];
    this.error.value = null;
    this.starting.value = false;
    this.justFinished.value = false;
  }

  // The current board's result into the cache, when a report is shown.
  writeCurrent(): void {
    const analysis = this.analysis.value;
    const packet = this.packet.value;
    if (!analysis || !packet) return;
    const identity = reportIdentity(packet, analysis, this.board());
    this.cache.write(this.ownerKey, boardKey(identity), {
      analysis,
      packet,
      school: identity.school,
      analyzed_at: this.origin.value?.analyzedAt,
      history_id: this.reportId.value,
      msgs: this.messages.value,
    });
  }

  private restoreCurrent(): boolean {
    const entry = this.cache.usable(this.ownerKey, boardKey(this.board()), this.deps.now());
    if (!entry) return false;
    this.show(entry, { cached: true, analyzedAt: entry.analyzed_at, source: 'local' });
    return true;
  }

  private show(
    entry: Pick<RecentResult, 'analysis' | 'packet' | 'history_id' | 'msgs'>,
    origin: Origin,
  ): void {
    const analysis = normaliseServiceText(entry.analysis);
    batch(() => {
      this.analysis.value = analysis;
      this.packet.value = normaliseServiceText(entry.packet);
      this.reportId.value = entry.history_id;
      this.messages.value = normaliseServiceText(entry.msgs);
      this.origin.value = origin;
      const preferred = asRecord(asRecord(analysis)?.current_plan)?.preferred_side;
      this.selectedSide.value = preferred === 'short' ? 'short' : 'long';
    });
  }

  // Drops what is shown and every set-up in flight, then shows the new board's cached result.
  private switchBoard(change: () => void): void {
    this.followOwner();
    this.writeCurrent();
    this.analysisSequence += 1;
    batch(() => {
      this.clearShown();
      change();
      this.restoreCurrent();
    });
    this.loadPacket();
  }

  // ---- algorithm steps the screen calls -----------------------------------------------------

  selectSchool(school: School, byUser = true): void {
    if (school === this.school.value) return;
    this.switchBoard(() => {
      this.school.value = school;
    });
    this.deps.storeSchool(school);
    if (byUser) this.deps.pushSettings();
  }

  // The account's school arrived from another device: taken while nothing of this board is shown
  // or running, and not sent back.
  adoptAccountSchool(value: unknown): void {
    if (!isSchool(value) || value === this.school.value) return;
    if (this.analysis.value || this.isBusy()) return;
    this.selectSchool(value, false);
  }

  // The chart moved to another interval (whoever moved it).
  chartIntervalChanged(interval: string): void {
    if (!isChartInterval(interval)) return;
    this.followOwner();
    this.writeCurrent();
    const previous = this.timeframe.value;
    const next = isAnalysisTimeframe(interval) ? interval : previous;
    const key = boardKey(this.board());
    const keep =
      next === previous ||
      (isJointSchool(this.school.value) && (this.analysis.value !== null || this.isBusy(key)));
    if (keep) {
      this.timeframe.value = next;
      return;
    }
    this.switchBoard(() => {
      this.timeframe.value = next;
    });
  }

  setSymbol(symbol: string): void {
    if (symbol === this.symbol.value) return;
    this.followOwner();
    this.writeCurrent();
    this.analysisSequence += 1;
    this.packetSequence += 1;
    batch(() => {
      this.clearShown();
      this.symbol.value = symbol;
      this.restoreCurrent();
    });
    this.deps.history.reload();
    if (this.activated) this.loadPacket();
  }

  // The screen became active and visible.
  onVisible(): void {
    this.followOwner();
    if (!this.activated) {
      this.activated = true;
      void this.loadSchools();
      this.loadPacket();
      return;
    }
    if (!this.packet.value || this.origin.value?.source === 'local') this.loadPacket();
  }

  loadPacket(): void {
    const sequence = ++this.packetSequence;
    const board = this.board();
    this.deps.client.packet(board).then(
      (answer) => {
        const packet = asRecord(answer)?.packet;
        if (sequence !== this.packetSequence || board.symbol !== this.symbol.value) return;
        if (!asRecord(packet) || this.analysis.value) return;
        this.packet.value = normaliseServiceText(packet as Packet);
      },
      (error: unknown) => console.warn('[panjie] 读取盘面数据失败', error),
    );
  }

  private async loadSchools(): Promise<void> {
    try {
      const offer = offeredSchools(await this.deps.client.schools());
      if (!offer) return;
      this.offered.value = offer;
      if (!offer.some((entry) => entry.name === this.school.value)) this.selectSchool('ICT/SMC', false);
    } catch (error) {
      console.warn('[panjie] 读取视角列表失败', error);
    }
  }

  // ---- starting an analysis -----------------------------------------------------------------

  async start(): Promise<void> {
    const owner = this.followOwner();
    const board = this.board();
    const key = boardKey(board);
    if (this.isBusy(key)) return;
    const sequence = ++this.analysisSequence;
    const symbol = board.symbol;
    const pendingKey = `${owner}\n${key}\nfalse`;
    const requestId = this.pendingIds.get(pendingKey) ?? this.deps.newRequestId();
    this.pendingIds.set(pendingKey, requestId);
    this.latest.set(key, sequence);
    const entry: RunningAnalysis = { board, key, sequence, startedAt: this.deps.now(), progress: null };
    batch(() => {
      this.starting.value = true;
      this.justFinished.value = false;
      this.error.value = null;
      const origin = this.origin.value;
      if (this.analysis.value && origin) this.origin.value = { ...origin, source: 'local' };
      this.running.value = [...this.running.value, entry];
    });
    const newest = (target: BoardKey) => (this.latest.get(target) ?? 0) <= sequence;
    const ownerHolds = () => !this.closed && this.deps.interpretationOwner() === owner;
    try {
      const result = await this.deps.client.requestInterpretation(ANALYZE_PATH, {
        method: 'POST',
        body: analyzeRequest(board, requestId),
        auth: true,
        timeout: ANALYZE_TIMEOUT_MS,
        onProgress: (record) => this.progress(entry, record),
      });
      if (!ownerHolds()) return;
      this.pendingIds.delete(pendingKey);
      this.deps.history.reload();
      if (!newest(key)) return;
      const resolved = resolveReportBoard(board, result);
      if (!newest(boardKey(resolved))) return;
      this.finish(board, resolved, result);
    } catch (error) {
      if (!ownerHolds() || isSilentCancellation(error)) return;
      if (boardKey(this.board()) !== key || !newest(key)) return;
      this.error.value = errorOf(error);
    } finally {
      this.running.value = this.running.value.filter((item) => item.sequence !== sequence);
      if (this.analysisSequence === sequence && this.symbol.value === symbol) this.starting.value = false;
    }
  }

  private progress(entry: RunningAnalysis, record: { phase: string; timeframe?: unknown }): void {
    const progress = {
      phase: record.phase,
      ...(typeof record.timeframe === 'string' ? { timeframe: record.timeframe } : {}),
    };
    this.running.value = this.running.value.map((item) =>
      item.sequence === entry.sequence ? { ...item, progress } : item,
    );
  }

  private finish(asked: Board, resolved: Board, result: AnalyzeResult): void {
    const { analysis, packet, history_id: historyId, analyzed_at: analyzedAt } = result;
    const entry: RecentResult = {
      analysis,
      packet,
      school: resolved.school,
      analyzed_at: analyzedAt,
      history_id: historyId,
      msgs: [],
    };
    this.cache.write(this.ownerKey, boardKey(resolved), entry);
    this.storeDetail(result);
    if (boardKey(this.board()) !== boardKey(asked)) {
      const label = boardLabel(resolved);
      this.finishedElsewhere.value = {
        board: resolved,
        historyId,
        label,
        record: {
          ...analysis,
          id: historyId,
          symbol: resolved.symbol,
          school: resolved.school,
          timeframe: resolved.timeframe,
          analyzed_at: analyzedAt,
          reference_price: packet.reference_price,
          proposal_reference_price: packet.proposal_reference_price,
        },
        packet,
        analyzedAt,
      };
      this.deps.toast(label + FINISHED_ELSEWHERE_TOAST_SUFFIX);
      return;
    }
    this.finishedElsewhere.value = null;
    if (resolved.timeframe !== this.timeframe.value && isAnalysisTimeframe(resolved.timeframe)) {
      this.timeframe.value = resolved.timeframe;
      if (isAnalysisTimeframe(this.deps.chart.interval())) this.deps.chart.setInterval(resolved.timeframe);
    }
    this.packetSequence += 1;
    batch(() => {
      this.show(entry, { cached: result.cached === true, analyzedAt, source: '' });
      this.selectedSide.value = preferredSide(analysis);
      this.justFinished.value = true;
    });
    const notice = periodSelectionNotice(packet.period_selection);
    this.deps.toast(notice || `${baseOf(resolved.symbol)} · ${resolved.school}解盘完成`);
    this.writeCurrent();
  }

  private storeDetail(result: AnalyzeResult): void {
    const { analysis, packet, history_id: id, analyzed_at: analyzedAt } = result;
    const preview: Record<string, unknown> = {
      id,
      symbol: packet.symbol,
      school: packet.school ?? analysis.school,
      analyzed_at: analyzedAt,
      reference_price: packet.reference_price,
      data_at: packet.data_at,
    };
    for (const field of PREVIEW_FIELDS) preview[field] = analysis[field];
    const owner = this.deps.ownerId();
    void this.deps
      .putVeru(
        'history-detail',
        id,
        { snapshot: { analysis, packet, analyzed_at: analyzedAt }, messages: [], id },
        {
          owner,
          sourceAt: Date.parse(String(analyzedAt)),
          preview,
        },
      )
      .catch((error: unknown) => console.warn('[panjie] 保存记录失败', error));
  }

  // ---- notices ------------------------------------------------------------------------------

  // "查看结果": the finished board becomes the shown one, with its report.
  viewFinished(openSymbol: (symbol: string, timeframe: string) => void): void {
    const finished = this.finishedElsewhere.value;
    if (!finished) return;
    this.finishedElsewhere.value = null;
    this.openReport(
      finished.board,
      { analysis: finished.record, packet: finished.packet, history_id: finished.historyId, msgs: [] },
      finished.analyzedAt,
      openSymbol,
    );
  }

  // "查看回复": the reply leaves the queue and its report is shown with its conversation, from the
  // recent results (the history drawer opens the others).
  viewReply(historyId: number, openSymbol: (symbol: string, timeframe: string) => void): void {
    this.dropReply(historyId);
    const found = this.cache.findReport(this.ownerKey, historyId);
    if (!found) return;
    const board = reportIdentity(found.packet, found.analysis, this.board());
    this.openReport(board, found, found.analyzed_at, openSymbol);
  }

  private openReport(
    board: Board,
    entry: Pick<RecentResult, 'analysis' | 'packet' | 'history_id' | 'msgs'>,
    analyzedAt: unknown,
    openSymbol: (symbol: string, timeframe: string) => void,
  ): void {
    if (board.symbol !== this.symbol.value) openSymbol(board.symbol, board.timeframe);
    if (isSchool(board.school) && board.school !== this.school.value) this.selectSchool(board.school, false);
    if (isAnalysisTimeframe(board.timeframe) && board.timeframe !== this.timeframe.value) {
      if (isAnalysisTimeframe(this.deps.chart.interval())) this.deps.chart.setInterval(board.timeframe);
      else this.chartIntervalChanged(board.timeframe);
    }
    if (board.symbol !== this.symbol.value) this.setSymbol(board.symbol);
    if (this.reportId.value === entry.history_id) return;
    this.show(entry, { cached: true, analyzedAt, source: 'local' });
  }
}
