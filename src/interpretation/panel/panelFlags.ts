// The three markers on the screen's root that the rest of the application reads: reading while the
// screen is active; unsent while any conversation of the owner holds a draft or any question is in
// flight; update-locked while an analysis runs, the unsent condition holds, or (screen active) an
// analysis starts or the shown report's conversation has a question in flight or a draft.
import { conversationKey } from '../followup/conversationStore';
import type { PanelParts } from './usePanel';
import { useSignal, useSignalEffect } from '@preact/signals';
import { useEffect } from 'preact/hooks';

export interface PanelFlags {
  reading: boolean;
  unsentDraft: boolean;
  updateLock: boolean;
}

export function panelFlags(parts: PanelParts | null, active: boolean): PanelFlags {
  if (!parts) return { reading: active, unsentDraft: false, updateLock: false };
  const { panel, conversations } = parts;
  void conversations.version.value;
  const unsentDraft = conversations.hasDraft(panel.owner()) || conversations.inFlight > 0;
  const shown = panel.shownReport();
  const conversation = shown
    ? conversations.find(panel.owner(), conversationKey(shown.id, shown.boardKey))
    : undefined;
  const shownBusy = conversation !== undefined && (conversation.pending || conversation.draft.trim() !== '');
  const updateLock =
    panel.running.value.length > 0 || unsentDraft || (active && (panel.starting.value || shownBusy));
  return { reading: active, unsentDraft, updateLock };
}

// Written onto the element directly: a streaming answer changes them without drawing the screen.
export function usePanelFlags(
  screen: { current: HTMLElement | null },
  parts: PanelParts | null,
  active: boolean,
): void {
  const activeNow = useSignal(active);
  useEffect(() => {
    activeNow.value = active;
  }, [active]);
  useSignalEffect(() => {
    const flags = panelFlags(parts, activeNow.value);
    const element = screen.current;
    if (!element) return;
    element.dataset.reading = String(flags.reading);
    element.dataset.unsentDraft = String(flags.unsentDraft);
    element.dataset.updateLock = String(flags.updateLock);
  });
}
