// The chart's status texts and error wording, as the candle source shows them.
import { translate } from '../../core/language/language';

const RECENT_UPDATE_MS = 15_000;

export const TEXT = {
  staleRetry: '行情暂未更新，点击重试',
  loadFailed: 'K线加载失败',
  clickRetry: '点击重试',
  unknownError: '未知错误',
  stageRequest: '请求数据',
  stageValidate: '校验数据',
  stageDraw: 'K线落图',
  olderLoading: '正在加载历史 K 线…',
  olderFailed: '历史暂未更新 · 重试',
  olderEnd: '已到当前历史边界',
  indicatorsBusy: '指标更新中',
  live: '实时行情',
  updatedAt: '更新于',
  connecting: '连接行情中',
  badgeStale: '行情暂未更新',
  badgeLoading: '行情更新中',
  badgeNotLive: '连接更新中',
  loadingBoard: '正在加载',
  boardSuffix: '盘面…',
  switching: '切换中 · 当前图表',
} as const;

export type OlderState = 'idle' | 'loading' | 'failed' | 'end';

function pad(value: number): string {
  return String(value).padStart(2, '0');
}

export function errorCode(error: unknown): string | undefined {
  const code = (error as { code?: unknown } | null)?.code;
  return typeof code === 'string' ? code : undefined;
}

export function errorMessage(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message !== '' ? message : translate(TEXT.unknownError);
}

export interface StatusFacts {
  older: OlderState;
  indicatorsBusy: boolean;
  live: boolean;
  // When data last arrived (ms, 0 never) and now.
  updatedAt: number;
  now: number;
}

// The line under the chart: older history first, then the indicators, then how current the data is.
export function statusLine(facts: StatusFacts): string {
  const { older, updatedAt: updated } = facts;
  if (older === 'loading') return translate(TEXT.olderLoading);
  if (older === 'failed') return translate(TEXT.olderFailed);
  if (facts.indicatorsBusy) return translate(TEXT.indicatorsBusy);
  if (older === 'end') return translate(TEXT.olderEnd);
  if (facts.live || (updated > 0 && facts.now - updated < RECENT_UPDATE_MS)) return translate(TEXT.live);
  if (updated > 0) {
    const at = new Date(updated);
    return `${translate(TEXT.updatedAt)} ${pad(at.getHours())}:${pad(at.getMinutes())}`;
  }
  return translate(TEXT.connecting);
}
