// The overlay and pane toggles, shared by the indicator sheet and the narrow layout's bar under the
// chart. A fourth pane is refused with a notice and the choice stays as it was.
import type { JSX } from 'preact';
import { dispatchAppEvent } from '../../core/appEvents';
import { translate } from '../../core/language/language';
import {
  MAIN_OVERLAYS,
  SUB_PANES,
  SUB_PANE_LIMIT_TEXT,
  toggleMainOverlay,
  toggleSubPane,
  type MainOverlay,
  type SubPane,
} from '../indicators/indicatorChoice';

// One row of toggle buttons, each pressed when its name is chosen.
function ToggleRow<T extends string>(props: {
  kind: 'main' | 'sub';
  names: readonly T[];
  pressed(name: T): boolean;
  onPress(name: T): void;
  children?: JSX.Element;
}): JSX.Element {
  return (
    <div class="coin-chart-toggles" data-toggles={props.kind}>
      {props.names.map((name) => (
        <button
          key={name}
          type="button"
          aria-pressed={props.pressed(name)}
          data-indicator={name}
          onClick={() => props.onPress(name)}
        >
          {name}
        </button>
      ))}
      {props.children}
    </div>
  );
}

export function OverlayToggles(props: {
  main: MainOverlay | null;
  onMain(main: MainOverlay | null): void;
}): JSX.Element {
  return (
    <ToggleRow
      kind="main"
      names={MAIN_OVERLAYS}
      pressed={(name) => props.main === name}
      onPress={(name) => props.onMain(toggleMainOverlay(props.main, name))}
    />
  );
}

export function PaneToggles(props: {
  sub: readonly SubPane[];
  onSub(sub: SubPane[]): void;
  children?: JSX.Element;
}): JSX.Element {
  const press = (name: SubPane) => {
    const next = toggleSubPane(props.sub, name);
    if (next.refused) dispatchAppEvent('qv:toast', translate(SUB_PANE_LIMIT_TEXT));
    else props.onSub(next.sub);
  };
  return (
    <ToggleRow kind="sub" names={SUB_PANES} pressed={(name) => props.sub.includes(name)} onPress={press}>
      {props.children}
    </ToggleRow>
  );
}

// The narrow layout's indicator bar under the chart: the overlays, the panes and the gear that
// opens the whole indicator sheet.
export function NarrowIndicators(props: {
  main: MainOverlay | null;
  sub: readonly SubPane[];
  onMain(main: MainOverlay | null): void;
  onSub(sub: SubPane[]): void;
  onSettings(): void;
}): JSX.Element {
  return (
    <div class="coin-chart-narrow-indicators" data-narrow-indicators>
      <OverlayToggles main={props.main} onMain={props.onMain} />
      <PaneToggles sub={props.sub} onSub={props.onSub}>
        <button type="button" class="coin-chart-gear" data-indicator-settings onClick={props.onSettings}>
          <span aria-hidden="true">⚙ </span>
          {translate('指标设置')}
        </button>
      </PaneToggles>
    </div>
  );
}
