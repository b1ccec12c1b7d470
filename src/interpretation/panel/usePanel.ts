// The coin screen's interpretation panel on the real client, session, storage and chart, and the
// links that keep it in step with the chart, the symbol, the account and the screen's visibility.
import { effect, untracked } from '@preact/signals';
import { useEffect, useMemo, useRef } from 'preact/hooks';
import { dispatchAppEvent } from '../../core/appEvents';
import { putVeru } from '../../core/cache/viewRecords';
import { readText, writeText } from '../../core/cache/localStore';
import { interpretationOwnerKey, ownerIdOf } from '../../core/session/ownerKeys';
import { currentToken, ownerEmail, session } from '../../core/session/session';
import { pulledSettings, pushSettings } from '../../core/settings/settingsStore';
import { SCHOOL_SETTING } from '../../core/settings/userSettings';
import type { CoinChartController } from '../../market/chart/coinChartController';
import { isAnalysisTimeframe, type AnalysisTimeframe } from '../board';
import { newRequestId } from '../interpretationClient';
import { interpretationClient } from '../interpretationService';
import { ConversationStore } from '../followup/conversationStore';
import { FollowUps } from '../followup/followUps';
import { InterpretationPanel } from './interpretationPanel';
import { initialSchool } from './schoolChoice';

// Until the history drawer exists its reload has nothing to do.
const historySeam = { reload: () => {} };

function restoredMember(context: unknown, name: string): unknown {
  return context !== null && typeof context === 'object'
    ? (context as Record<string, unknown>)[name]
    : undefined;
}

function startTimeframe(chartInterval: string, restored: unknown): AnalysisTimeframe {
  if (isAnalysisTimeframe(chartInterval)) return chartInterval;
  const remembered = restoredMember(restored, 'analysisTimeframe');
  return isAnalysisTimeframe(remembered) ? remembered : '1h';
}

// The panel with its follow-up conversations.
export interface PanelParts {
  panel: InterpretationPanel;
  conversations: ConversationStore;
  followUps: FollowUps;
}

const interpretationOwner = () => interpretationOwnerKey(currentToken(), ownerEmail());

function followUpsOf(
  panel: InterpretationPanel,
  conversations: ConversationStore,
  active: () => boolean,
): FollowUps {
  return new FollowUps({
    client: interpretationClient,
    store: conversations,
    owner: interpretationOwner,
    shown: () => panel.shownReport(),
    isOpen: () => panel.isOpen(),
    onScreen: (historyId) => active() && panel.reportId.value === historyId,
    copyToCache: (report, messages) => panel.copyMessages(report.boardKey, report.id, messages),
    initialMessages: () => panel.messages.value,
    replyElsewhere: (report) => panel.replyArrivedElsewhere({ historyId: report.id, school: report.school }),
    now: () => Date.now(),
    newRequestId,
  });
}

export function usePanel(
  controller: CoinChartController,
  symbol: string,
  active: boolean,
  restored: unknown,
  enabled: boolean,
): PanelParts | null {
  const activeNow = useRef(active);
  activeNow.current = active;
  const parts = useMemo(() => {
    if (!enabled) return null;
    const stored = readText(SCHOOL_SETTING);
    const school = initialSchool(restoredMember(restored, 'school'), stored);
    if (stored !== school) writeText(SCHOOL_SETTING, school);
    const panel = new InterpretationPanel(
      {
        client: interpretationClient,
        interpretationOwner,
        ownerId: () => ownerIdOf(session.currentProfile()),
        chart: {
          interval: () => controller.interval.value,
          setInterval: (interval) => controller.setInterval(interval),
        },
        history: historySeam,
        storeSchool: (value) => void writeText(SCHOOL_SETTING, value),
        pushSettings: () => pushSettings(),
        putVeru: (kind, id, data, options) => putVeru(kind, id, data, options),
        toast: (text) => dispatchAppEvent('qv:toast', text),
        now: () => Date.now(),
        newRequestId,
      },
      { symbol, school, timeframe: startTimeframe(controller.interval.value, restored) },
    );
    const conversations = new ConversationStore();
    return { panel, conversations, followUps: followUpsOf(panel, conversations, () => activeNow.current) };
  }, []);
  const panel = parts?.panel ?? null;

  useEffect(() => {
    if (!panel) return;
    // A school pulled before the screen existed is already in storage: only later pulls count.
    let started = false;
    const stops = [
      effect(() => {
        const interval = controller.interval.value;
        untracked(() => panel.chartIntervalChanged(interval));
      }),
      effect(() => {
        const school = pulledSettings.value[SCHOOL_SETTING];
        if (started) untracked(() => panel.adoptAccountSchool(school));
        started = true;
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [panel]);

  useEffect(() => panel?.setSymbol(symbol), [panel, symbol]);

  useEffect(() => {
    if (!panel || !active) return;
    const visible = () => {
      if (document.visibilityState === 'visible') panel.onVisible();
    };
    visible();
    document.addEventListener('visibilitychange', visible);
    return () => document.removeEventListener('visibilitychange', visible);
  }, [panel, active]);

  // Closing the screen for good drops every continuation and every conversation.
  useEffect(
    () => () => {
      parts?.panel.close();
      parts?.conversations.clear();
    },
    [parts],
  );

  return parts;
}
