// The error every service failure becomes: a user-facing Chinese message plus what the service said.

export interface ServiceErrorInit {
  status?: number;
  code?: string;
  retryAfter?: number;
}

export class ServiceError extends Error {
  readonly status?: number;
  readonly code?: string;
  readonly retryAfter?: number;

  constructor(message: string, init: ServiceErrorInit = {}) {
    super(message);
    this.name = 'ServiceError';
    if (init.status !== undefined) this.status = init.status;
    if (init.code !== undefined) this.code = init.code;
    if (init.retryAfter !== undefined) this.retryAfter = init.retryAfter;
  }
}

export const TIMEOUT_MESSAGE = '请求超时，请重试';
export const BAD_BODY_MESSAGE = '服务器返回异常，请稍后重试';
export const RATE_LIMITED_MESSAGE = '操作太频繁，稍后再试';
export const INBAND_FAILURE_MESSAGE = '本次解盘未完成，请重试';
