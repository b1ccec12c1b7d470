// The sidebar "资金面与解盘" beside the chart: the funds slot, the analysis controls, then the
// reading area "盘面解读与追问记录" with the notices and the result area, and the composer slot.
import type { ReadonlySignal } from '@preact/signals';
import type { JSX } from 'preact';
import { useLayoutEffect, useMemo, useRef } from 'preact/hooks';
import { serviceOrigin } from '../../core/net/serviceOrigin';
import { openExternal } from '../../core/desktop/externalLinks';
import { dispatchAppEvent } from '../../core/appEvents';
import { translate } from '../../core/language/language';
import type { ShellNavigation } from '../../core/shell/shellServices';
import { AnalysisControls } from './AnalysisControls';
import { Composer, FollowUpSection } from '../followup/FollowUpSection';
import { termsContextOf } from '../reportTerms';
import type { PanelParts } from './usePanel';
import { PanelNotices } from './PanelNotices';
import { ResultArea } from './ResultArea';
import { ScrollMemory } from './scrollMemory';
import './panel.css';

interface Props {
  parts: PanelParts;
  active: boolean;
  chartInterval: ReadonlySignal<string>;
  marketInactive: boolean;
  shell: Pick<ShellNavigation, 'openAnalysis'>;
}

// The service's home page, through the launcher like every outside link.
async function openServiceHome(): Promise<void> {
  try {
    await openExternal(`${await serviceOrigin()}/`);
  } catch (error) {
    dispatchAppEvent('qv:toast', error instanceof Error ? error.message : String(error));
  }
}

export function InterpretationSidebar({
  parts,
  active,
  chartInterval,
  marketInactive,
  shell,
}: Props): JSX.Element {
  const { panel, conversations, followUps } = parts;
  void conversations.version.value;
  const conversation = panel.analysis.value && panel.reportId.value !== null ? followUps.current() : null;
  const area = useRef<HTMLDivElement>(null);
  const memory = useMemo(() => new ScrollMemory(), []);
  const reportId = panel.reportId.value;
  const scrollKey = `${panel.owner()}\n${reportId ?? ''}`;
  const key = useRef(scrollKey);

  // Leaving a report (or the screen) records where the reader was; coming back restores it.
  useLayoutEffect(() => {
    const element = area.current;
    if (element && active) memory.restore(scrollKey, element);
    key.current = scrollKey;
    return () => {
      if (element) memory.record(scrollKey, element);
    };
  }, [scrollKey, active]);

  const idle = !panel.isBusy();
  return (
    <aside
      class="coin-screen-report interpretation-sidebar"
      aria-label={translate('资金面与解盘')}
      data-report-place
    >
      <div class="panel-funds-slot" data-funds-slot />
      <AnalysisControls
        panel={panel}
        active={active}
        marketInactive={marketInactive}
        onSelectSchool={(school) => panel.selectSchool(school)}
      />
      <div
        ref={area}
        class="panel-reading"
        aria-label={translate('盘面解读与追问记录')}
        onScroll={() => area.current && memory.record(key.current, area.current)}
        data-reading-area
      >
        <PanelNotices
          panel={panel}
          chartInterval={chartInterval.value}
          onViewFinished={() =>
            panel.viewFinished((symbol, timeframe) => shell.openAnalysis({ symbol, timeframe }))
          }
          onViewReply={(historyId) =>
            panel.viewReply(historyId, (symbol, timeframe) => shell.openAnalysis({ symbol, timeframe }))
          }
          onDownload={() => void openServiceHome()}
        />
        <ResultArea
          panel={panel}
          canReanalyze={idle && !(conversation?.pending ?? false)}
          followUp={
            conversation && (
              <FollowUpSection
                followUps={followUps}
                conversation={conversation}
                terms={termsContextOf(panel.analysis.value)}
                version={conversations.version.value}
                onDownload={() => void openServiceHome()}
              />
            )
          }
        />
      </div>
      {conversation && (
        <Composer followUps={followUps} conversation={conversation} version={conversations.version.value} />
      )}
    </aside>
  );
}
