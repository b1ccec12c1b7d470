// Interpretation requests as the end-to-end tests drive them in the real web view, through the real
// service client and HTTP bridge, until the interpretation panel exists. Loaded only under WebDriver
// automation, as its own chunk.
import { ServiceError } from '../core/api/serviceError';
import type { Board } from './board';
import { ANALYZE_PATH, analyzeRequest, newRequestId } from './interpretationClient';
import { interpretationClient } from './interpretationService';

export interface ProgressSeen {
  phase: string;
  timeframe?: string;
  // Milliseconds since the request started.
  at: number;
}

export type AnalyseOutcome =
  | {
      ok: true;
      requestId: string;
      progress: ProgressSeen[];
      settledAt: number;
      historyId: number;
      symbol: string;
      cached: boolean;
    }
  | {
      ok: false;
      requestId: string;
      progress: ProgressSeen[];
      settledAt: number;
      message: string;
      status: number | null;
      code: string | null;
    };

// Runs one analysis of the board and answers what was seen on the way, never throwing.
export async function analyse(board: Board, requestId = newRequestId()): Promise<AnalyseOutcome> {
  const started = performance.now();
  const progress: ProgressSeen[] = [];
  const since = () => Math.round(performance.now() - started);
  try {
    const result = await interpretationClient.requestInterpretation(ANALYZE_PATH, {
      method: 'POST',
      body: analyzeRequest(board, requestId),
      onProgress: (record) =>
        progress.push({
          phase: record.phase,
          ...(typeof record.timeframe === 'string' ? { timeframe: record.timeframe } : {}),
          at: since(),
        }),
    });
    return {
      ok: true,
      requestId,
      progress,
      settledAt: since(),
      historyId: result.history_id,
      symbol: String(result.packet.symbol),
      cached: result.cached === true,
    };
  } catch (error) {
    const failure = error instanceof ServiceError ? error : null;
    return {
      ok: false,
      requestId,
      progress,
      settledAt: since(),
      message: error instanceof Error ? error.message : String(error),
      status: failure?.status ?? null,
      code: failure?.code ?? null,
    };
  }
}

export { analyseAndMount, mountResult, MOUNT_ID, setTheme, unmount } from './automationMount';
export { benchReportRender, benchReportStreaming } from './automationBench';
