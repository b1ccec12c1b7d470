// The client contract: whether the service still speaks this client's protocol. One read is shared
// by every caller, and a valid answer is kept for ten minutes; failures and refusals are not kept.
import { CLIENT_PROTOCOL, type RequestOptions } from '../core/api/serviceClient';
import type { ClientContract } from './interpretationTypes';
import { contractUnavailable, updateRequired } from './interpretationErrors';

export const CONTRACT_PATH = '/v1/client/contract';
export const CONTRACT_TIMEOUT_MS = 5_000;
export const CONTRACT_REUSE_MS = 600_000;
const CONTRACT_MEMBERS = ['public_market', 'owned_history', 'issued_report', 'request_receipt'] as const;
const PROTOCOL = Number(CLIENT_PROTOCOL);

export type ServiceRequest = (path: string, options?: RequestOptions) => Promise<unknown>;

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The contract as read, or the error that stops analyses and follow-ups.
export function validateClientContract(body: unknown): ClientContract {
  if (!isRecord(body) || body.schema !== 1) throw contractUnavailable();
  const { protocol_min: min, protocol_max: max, contracts } = body;
  if (!Number.isInteger(min) || !Number.isInteger(max) || !isRecord(contracts)) throw contractUnavailable();
  const low = min as number;
  const high = max as number;
  if (low < 1 || high < low) throw contractUnavailable();
  const versions = CONTRACT_MEMBERS.map((name) => contracts[name]);
  if (!versions.every((version) => Number.isInteger(version) && (version as number) >= 1))
    throw contractUnavailable();
  if (PROTOCOL < low || PROTOCOL > high || versions.some((version) => version !== 1)) throw updateRequired();
  return {
    schema: 1,
    protocol_min: low,
    protocol_max: high,
    contracts: {
      public_market: 1,
      owned_history: 1,
      issued_report: 1,
      request_receipt: 1,
    },
  };
}

export class ContractCheck {
  private validated: { contract: ClientContract; at: number } | null = null;
  private reading: Promise<ClientContract> | null = null;

  constructor(
    private readonly request: ServiceRequest,
    private readonly now: () => number,
  ) {}

  ensure(): Promise<ClientContract> {
    const kept = this.validated;
    if (kept) {
      const age = this.now() - kept.at;
      // A clock that went backwards cannot vouch for the age: read again.
      if (age >= 0 && age < CONTRACT_REUSE_MS) return Promise.resolve(kept.contract);
      this.validated = null;
    }
    if (!this.reading) {
      const reading = this.read();
      this.reading = reading;
      // Cleared once settled, whichever way: a failed read is not kept, the next call reads again.
      const clear = () => {
        if (this.reading === reading) this.reading = null;
      };
      reading.then(clear, clear);
    }
    return this.reading;
  }

  private async read(): Promise<ClientContract> {
    const body = await this.request(CONTRACT_PATH, { timeout: CONTRACT_TIMEOUT_MS });
    const contract = validateClientContract(body);
    this.validated = { contract, at: this.now() };
    return contract;
  }
}
