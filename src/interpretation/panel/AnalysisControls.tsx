// The start button and the school picker. While the board is busy the button shows the progress
// label with the seconds since the start; after a finish it offers the analysis again.
import { useComputed, useSignal, useSignalEffect } from '@preact/signals';
import type { JSX } from 'preact';
import { translate } from '../../core/language/language';
import type { School } from '../board';
import { phaseLabel } from '../progressText';
import type { InterpretationPanel } from './interpretationPanel';
import { SchoolPicker } from './SchoolPicker';

export const WAITING_LABEL = '等待解盘服务响应';

interface Props {
  panel: InterpretationPanel;
  active: boolean;
  marketInactive: boolean;
  onSelectSchool(school: School): void;
}

// "已用时 N 秒", its own leaf ticking once a second while it is shown.
function Elapsed({ since }: { since: number }): JSX.Element {
  const seconds = useSignal(Math.max(0, Math.floor((Date.now() - since) / 1000)));
  useSignalEffect(() => {
    const timer = setInterval(() => {
      seconds.value = Math.max(0, Math.floor((Date.now() - since) / 1000));
    }, 1000);
    return () => clearInterval(timer);
  });
  const text = useComputed(() => `${translate('已用时 ')}${seconds.value}${translate(' 秒')}`);
  return (
    <small class="analysis-start-elapsed" data-elapsed>
      {text}
    </small>
  );
}

export function AnalysisControls({ panel, active, marketInactive, onSelectSchool }: Props): JSX.Element {
  const busy = panel.isBusy();
  const running = panel.runningEntry();
  const finished = panel.justFinished.value && !busy;
  const title = translate(finished ? '点击重新解盘当前视角' : '开始解盘当前视角');
  let label: JSX.Element;
  if (busy) {
    const progress = running?.progress;
    label = (
      <>
        <span data-progress-label>{translate(progress ? phaseLabel(progress) : WAITING_LABEL)}</span>
        <Elapsed key={running?.sequence ?? 0} since={running?.startedAt ?? Date.now()} />
      </>
    );
  } else {
    label = <span>{translate(finished ? '✓ 解盘完成' : '✦ 开始 AI 解盘')}</span>;
  }
  return (
    <div class="analysis-controls">
      <button
        type="button"
        class={finished ? 'analysis-start is-finished' : 'analysis-start'}
        title={title}
        aria-label={finished ? translate('解盘完成，点击重新解盘当前视角') : undefined}
        aria-busy={busy}
        disabled={busy || marketInactive}
        onClick={() => void panel.start()}
        data-start-analysis
      >
        {label}
      </button>
      <SchoolPicker
        school={panel.school.value}
        offered={panel.offered.value}
        active={active}
        onSelect={onSelectSchool}
      />
    </div>
  );
}
