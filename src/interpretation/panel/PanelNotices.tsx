// The notices above the result area: analyses of other boards still running or finished, a reply
// that arrived for another report, the period note and context line of the shown report, and the
// error of the current board with its way out.
import type { JSX } from 'preact';
import { translate } from '../../core/language/language';
import { boardKey } from '../board';
import { periodSelectionNotice } from '../progressText';
import { reportIdentity } from '../reportBoard';
import type { InterpretationPanel } from './interpretationPanel';
import {
  boardLabel,
  FINISHED_ELSEWHERE_SUFFIX,
  reportContextLine,
  RUNNING_ELSEWHERE_SUFFIX,
} from './panelTexts';

export const UPDATE_REQUIRED_CODE = 'CLIENT_UPDATE_REQUIRED';

interface Props {
  panel: InterpretationPanel;
  chartInterval: string;
  onViewFinished(): void;
  onViewReply(historyId: number): void;
  onDownload(): void;
}

export function PanelNotices({
  panel,
  chartInterval,
  onViewFinished,
  onViewReply,
  onDownload,
}: Props): JSX.Element {
  const current = boardKey(panel.board());
  const others = panel.running.value.filter((entry) => entry.key !== current);
  const finished = panel.finishedElsewhere.value;
  const reply = panel.repliesElsewhere.value[0];
  const analysis = panel.analysis.value;
  const packet = panel.packet.value;
  const error = panel.error.value;
  const periodNotice = analysis ? periodSelectionNotice(packet?.period_selection) : '';
  return (
    <div class="panel-notices" data-notices>
      {others.map((entry) => (
        <p key={entry.sequence} class="panel-notice" data-running-elsewhere>
          {boardLabel(entry.board)}
          {translate(RUNNING_ELSEWHERE_SUFFIX)}
        </p>
      ))}
      {finished && (
        <p class="panel-notice is-done" data-finished-elsewhere>
          <span>
            {finished.label}
            {translate(FINISHED_ELSEWHERE_SUFFIX)}
          </span>
          <button type="button" onClick={onViewFinished}>
            {translate('查看结果')}
          </button>
        </p>
      )}
      {reply && (
        <p class="panel-notice is-done" data-reply-elsewhere>
          <span>
            {reply.school}
            {translate('的追问已回复，保存在原报告中')}
          </span>
          <button type="button" onClick={() => onViewReply(reply.historyId)}>
            {translate('查看回复')}
          </button>
        </p>
      )}
      {periodNotice && <p class="panel-notice">{translate(periodNotice)}</p>}
      {analysis && (
        <p class="panel-context" data-report-context>
          {reportContextLine(
            reportIdentity(packet, analysis, panel.board()),
            panel.reportId.value,
            chartInterval,
            translate,
          )}
        </p>
      )}
      {error && (
        <p class="panel-error" role="alert" data-analysis-error>
          <span>{translate(error.message)}</span>
          {error.code === UPDATE_REQUIRED_CODE ? (
            <button type="button" class="panel-link" onClick={onDownload} data-download>
              {translate('前往官网下载')}
            </button>
          ) : (
            <button type="button" onClick={() => void panel.start()} data-retry>
              {translate('重试')}
            </button>
          )}
        </p>
      )}
    </div>
  );
}
