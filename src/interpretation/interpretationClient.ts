// The interface side of the "/panjie/" endpoints: every interpretation call of the screens goes
// through one InterpretationClient, which checks the client contract, recovers broken analyze and
// ask requests, validates their results and reads the other endpoints.
import type { RequestOptions } from '../core/api/serviceClient';
import { type Board } from './board';
import { ContractCheck, type ServiceRequest } from './clientContract';
import { fetchHistory, historyPath } from './historyPaging';
import { silentCancellation } from './interpretationErrors';
import type {
  AnalyzeRequest,
  AnalyzeResult,
  AskRequest,
  AskResult,
  ClientContract,
  HistoryDetail,
  HistoryPage,
  InterpretationKind,
  Packet,
  RequestReceipt,
  SchoolAvailability,
} from './interpretationTypes';
import { periodSelectionNotice, phaseLabel } from './progressText';
import { reportIdentity, resolveReportBoard } from './reportBoard';
import { recoverRequest, type RecoveryEnvironment } from './requestRecovery';
import { isPositiveSafeInteger, validateResult } from './resultValidation';

export const ANALYZE_PATH = '/panjie/analyze';
export const ASK_PATH = '/panjie/ask';
export const ANALYZE_TIMEOUT_MS = 255_000;
export const ASK_TIMEOUT_MS = 150_000;
export const RECEIPT_TIMEOUT_MS = 8_000;
export const FUNDS_TIMEOUT_MS = 8_000;

const KINDS: Readonly<Record<string, InterpretationKind>> = { [ANALYZE_PATH]: 'analyze', [ASK_PATH]: 'ask' };
const TIMEOUTS: Readonly<Record<InterpretationKind, number>> = {
  analyze: ANALYZE_TIMEOUT_MS,
  ask: ASK_TIMEOUT_MS,
};

// ServiceClient options plus the stream callbacks; method, auth and time-out default to the
// endpoint's own.
export type InterpretationOptions = RequestOptions;

export interface InterpretationDeps extends RecoveryEnvironment {
  request: ServiceRequest;
  // Whether a session token is held (the packet is read with it only then).
  hasSessionToken(): boolean;
}

// The request id of a recoverable request: absent means "not recoverable", anything but a non-empty
// text is a caller's mistake.
function requestIdOf(body: unknown): string | undefined {
  if (body === null || typeof body !== 'object' || !('request_id' in body)) return undefined;
  const id = (body as { request_id?: unknown }).request_id;
  if (id === undefined) return undefined;
  if (typeof id !== 'string' || id === '') throw new TypeError('request_id must be a non-empty text');
  return id;
}

// A fresh version 4 UUID naming a request for recovery and de-duplication; built from random bytes
// where the page offers no UUID generator.
export function newRequestId(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = ((bytes[6] ?? 0) & 0x0f) | 0x40;
  bytes[8] = ((bytes[8] ?? 0) & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// The body of an analysis of a board under a given request id.
export function analyzeRequest(board: Board, requestId: string): AnalyzeRequest {
  return {
    symbol: board.symbol,
    force: false,
    school: board.school,
    timeframe: board.timeframe,
    progress: true,
    auto_timeframe: true,
    request_id: requestId,
  };
}

export class InterpretationClient {
  private readonly contract: ContractCheck;

  // The pure readings, here too so that a screen needs one import.
  readonly phaseLabel = phaseLabel;
  readonly periodSelectionNotice = periodSelectionNotice;
  readonly resolveReportBoard = resolveReportBoard;
  readonly reportIdentity = reportIdentity;
  readonly fetchHistory = fetchHistory;

  constructor(private readonly deps: InterpretationDeps) {
    this.contract = new ContractCheck(deps.request, () => deps.now());
  }

  ensureClientContract(): Promise<ClientContract> {
    return this.contract.ensure();
  }

  requestInterpretation(
    path: typeof ANALYZE_PATH,
    options: InterpretationOptions & { body: AnalyzeRequest },
  ): Promise<AnalyzeResult>;
  requestInterpretation(
    path: typeof ASK_PATH,
    options: InterpretationOptions & { body: AskRequest },
  ): Promise<AskResult>;
  requestInterpretation(path: string, options?: InterpretationOptions): Promise<unknown>;
  async requestInterpretation(path: string, options: InterpretationOptions = {}): Promise<unknown> {
    const kind = Object.prototype.hasOwnProperty.call(KINDS, path) ? KINDS[path] : undefined;
    const requestId = kind ? requestIdOf(options.body) : undefined;
    if (!kind || requestId === undefined) return this.deps.request(path, options);

    const generation = this.deps.sessionGeneration();
    await this.ensureClientContract();
    if (this.deps.sessionGeneration() !== generation || options.signal?.aborted)
      throw silentCancellation(options.signal);

    const { onProgress, onDelta, signal: callerSignal, ...rest } = options;
    const value = await recoverRequest(
      {
        generation,
        signal: callerSignal,
        // Records still arriving after the request settled (a primary being aborted) go nowhere.
        primary: (signal) =>
          this.deps.request(path, {
            ...rest,
            method: rest.method ?? 'POST',
            auth: rest.auth ?? true,
            timeout: rest.timeout ?? TIMEOUTS[kind],
            signal,
            onProgress: (record) => {
              if (!signal.aborted) onProgress?.(record);
            },
            onDelta: (update) => {
              if (!signal.aborted) onDelta?.(update);
            },
          }),
        poll: (signal) => this.receipt(kind, requestId, signal),
      },
      this.deps,
    );
    return validateResult(kind, value);
  }

  // GET "/panjie/requests/{kind}/{request_id}": where the service stands with a request.
  receipt(kind: InterpretationKind, requestId: string, signal?: AbortSignal): Promise<RequestReceipt> {
    const path = `/panjie/requests/${kind}/${encodeURIComponent(requestId)}`;
    return this.read(path, { auth: true, timeout: RECEIPT_TIMEOUT_MS, signal });
  }

  // GET "/panjie/packet": the data a board would be analysed from, shown before any analysis exists.
  packet(board: Board, signal?: AbortSignal): Promise<Packet> {
    const query = `symbol=${encodeURIComponent(board.symbol)}&school=${encodeURIComponent(board.school)}&timeframe=${encodeURIComponent(board.timeframe)}`;
    return this.read(`/panjie/packet?${query}`, { auth: this.deps.hasSessionToken(), signal });
  }

  // GET "/panjie/funds": the coin's derivatives figures (public).
  funds(symbol: string, signal?: AbortSignal): Promise<unknown> {
    return this.read(`/panjie/funds?symbol=${encodeURIComponent(symbol)}`, {
      timeout: FUNDS_TIMEOUT_MS,
      signal,
    });
  }

  // GET "/panjie/schools": which schools the service offers now; entries it garbles are left out.
  async schools(signal?: AbortSignal): Promise<SchoolAvailability[]> {
    const body = await this.read<{ schools?: unknown }>('/panjie/schools', { signal });
    const schools = body !== null && typeof body === 'object' ? body.schools : undefined;
    if (!Array.isArray(schools)) return [];
    return schools.flatMap((entry: unknown) => {
      const { name, available } = (entry ?? {}) as { name?: unknown; available?: unknown };
      return typeof name === 'string' ? [{ name, available: available === true }] : [];
    });
  }

  // GET "/panjie/history": one page of the history list (fetchHistory pages through it).
  historyPage(limit: number, beforeId?: number, signal?: AbortSignal): Promise<HistoryPage> {
    return this.read(historyPath(limit, beforeId), { auth: true, signal });
  }

  // GET "/panjie/history/{id}": one stored report with its follow-up conversation.
  historyDetail(id: number, signal?: AbortSignal): Promise<HistoryDetail> {
    if (!isPositiveSafeInteger(id))
      return Promise.reject(new TypeError('history id must be a positive integer'));
    return this.read(`/panjie/history/${id}`, { auth: true, signal });
  }

  private async read<T>(path: string, options: RequestOptions): Promise<T> {
    return (await this.deps.request(path, options)) as T;
  }
}
