// The request and result records of the "/panjie/" endpoints. Everything that arrives is the
// service's text: members the client does not check itself are typed unknown, and the screens that
// read them check each on its own.

export type InterpretationKind = 'analyze' | 'ask';

export interface AnalyzeRequest {
  symbol: string;
  force: false;
  school: string;
  timeframe: string;
  progress: true;
  auto_timeframe: true;
  request_id: string;
}

export interface AskRequest {
  symbol: string;
  question: string;
  history_id: number;
  request_id: string;
  school: string;
  progress: true;
}

export interface PeriodSelection {
  reason?: unknown;
  changed?: unknown;
  requested?: unknown;
  resolved?: unknown;
}

export interface Packet {
  symbol?: unknown;
  school?: unknown;
  timeframe?: unknown;
  reference_price?: unknown;
  execution_price?: unknown;
  analysis_scope?: unknown;
  period_selection?: unknown;
  [member: string]: unknown;
}

export interface Analysis {
  symbol?: unknown;
  school?: unknown;
  current_plan?: unknown;
  execution_plan?: unknown;
  [member: string]: unknown;
}

// An analyze result that passed validation.
export interface AnalyzeResult {
  analysis: Analysis;
  packet: Packet & { symbol: string; reference_price: number };
  history_id: number;
  analyzed_at: string;
  cached?: unknown;
  [member: string]: unknown;
}

// An ask result that passed validation.
export interface AskResult {
  answer: string;
  [member: string]: unknown;
}

// `state` is "completed" (with `result`), "pending" or "failed"; any other state counts as "not pending".
export interface RequestReceipt {
  state?: unknown;
  result?: unknown;
}

export interface ClientContract {
  schema: 1;
  protocol_min: number;
  protocol_max: number;
  contracts: {
    public_market: number;
    owned_history: number;
    issued_report: number;
    request_receipt: number;
  };
}

export interface HistoryItem {
  id: number;
  [member: string]: unknown;
}

export interface HistoryPage {
  items?: unknown;
  has_more?: unknown;
  next_before_id?: unknown;
}

export interface HistoryDetail {
  snapshot?: unknown;
  messages?: unknown;
  id?: unknown;
}

export interface SchoolAvailability {
  name: string;
  available: boolean;
}
