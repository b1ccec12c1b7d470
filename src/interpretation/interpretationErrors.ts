// The interpretation client's own failures, and the silent cancellation its callers drop.
import { abortError, isAbortError } from '../core/net/deadline';
import { ServiceError } from '../core/api/serviceError';

export const CONTRACT_UNAVAILABLE_MESSAGE = '暂时无法确认服务版本，请稍后重试。';
export const UPDATE_REQUIRED_MESSAGE = '请更新客户端后再使用解盘和追问。';
export const RESULT_INVALID_MESSAGE = '结果暂时无法读取，可到记录中查看或重试读取。';
export const RECOVERY_TIMEOUT_MESSAGE = '连接恢复超时，可重试读取结果';
export const BOARD_MISMATCH_MESSAGE = '报告与当前盘面不一致，请重试';
export const HISTORY_FORMAT_MESSAGE = '记录格式暂不可用';
export const HISTORY_PAGING_MESSAGE = '记录分页暂不可用';

export function contractUnavailable(): ServiceError {
  return new ServiceError(CONTRACT_UNAVAILABLE_MESSAGE, { status: 503, code: 'CLIENT_CONTRACT_UNAVAILABLE' });
}

export function updateRequired(): ServiceError {
  return new ServiceError(UPDATE_REQUIRED_MESSAGE, { status: 426, code: 'CLIENT_UPDATE_REQUIRED' });
}

export function resultInvalid(): ServiceError {
  return new ServiceError(RESULT_INVALID_MESSAGE, { status: 502, code: 'SERVICE_RESULT_INVALID' });
}

// A sign-out, another account, a closed screen or the caller's own abort: an abort error, which
// callers recognise with isSilentCancellation and drop without a message.
export function silentCancellation(signal?: AbortSignal | null): Error {
  return abortError(signal?.aborted ? signal : null);
}

export const isSilentCancellation = isAbortError;

export function statusOf(error: unknown): number | undefined {
  const status = (error as { status?: unknown } | null)?.status;
  return typeof status === 'number' ? status : undefined;
}
