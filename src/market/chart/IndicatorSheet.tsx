// The indicator sheet: the main overlay, up to three panes, their parameters and the default view.
import type { JSX } from 'preact';
import { useState } from 'preact/hooks';
import { translate } from '../../core/language/language';
import { pushSettings } from '../../core/settings/settingsStore';
import type { MainOverlay, SubPane } from '../indicators/indicatorChoice';
import {
  defaultIndicatorParams,
  PARAM_FIELDS,
  saveIndicatorParams,
  settleEditedParams,
  type IndicatorParams,
  type ParamKey,
} from '../indicators/indicatorParams';
import { OverlayToggles, PaneToggles } from './IndicatorToggles';

interface Props {
  main: MainOverlay | null;
  sub: readonly SubPane[];
  params: IndicatorParams;
  onMain(main: MainOverlay | null): void;
  onSub(sub: SubPane[]): void;
  onParams(params: IndicatorParams): void;
  onDefaultView(): void;
  onClose(): void;
}

export function IndicatorSheet(props: Props): JSX.Element {
  const [editing, setEditing] = useState(false);
  return (
    <div class="coin-chart-sheet" role="dialog" aria-label={translate('图表指标')}>
      <header>
        <h3>{translate('图表指标')}</h3>
        <button
          type="button"
          class="coin-chart-sheet-close"
          aria-label={translate('关闭')}
          onClick={props.onClose}
        >
          ×
        </button>
      </header>
      <h4>{translate('主图')}</h4>
      <OverlayToggles main={props.main} onMain={props.onMain} />
      <h4>{translate('副图 · 最多同时显示3个')}</h4>
      <PaneToggles sub={props.sub} onSub={props.onSub} />
      <div class="coin-chart-sheet-actions">
        <button type="button" onClick={() => setEditing(!editing)}>
          ⚙{translate(' 参数设置')}
        </button>
        <button type="button" onClick={props.onDefaultView}>
          {translate('⟲ 恢复默认比例')}
        </button>
      </div>
      {editing && (
        <ParamsForm
          params={props.params}
          onSave={(params) => {
            saveIndicatorParams(params);
            pushSettings(true);
            props.onParams(params);
            setEditing(false);
          }}
        />
      )}
    </div>
  );
}

function ParamsForm({
  params,
  onSave,
}: {
  params: IndicatorParams;
  onSave(params: IndicatorParams): void;
}): JSX.Element {
  const [typed, setTyped] = useState<Record<ParamKey, string[]>>(() => {
    const record = {} as Record<ParamKey, string[]>;
    for (const field of PARAM_FIELDS) record[field.key] = params[field.key].map(String);
    return record;
  });
  const submit = (event: Event) => {
    event.preventDefault();
    onSave(settleEditedParams(typed));
  };
  return (
    <form class="coin-chart-params" aria-label={translate('指标参数')} onSubmit={submit}>
      <h4>{translate('指标参数')}</h4>
      {PARAM_FIELDS.map((field) => (
        <fieldset key={field.key}>
          <legend>{field.key}</legend>
          {field.labels.map((label, index) => (
            <label key={label}>
              {translate(label)}
              <input
                inputMode="decimal"
                value={typed[field.key][index] ?? ''}
                onInput={(event) => {
                  const next = [...typed[field.key]];
                  next[index] = (event.target as HTMLInputElement).value;
                  setTyped({ ...typed, [field.key]: next });
                }}
              />
            </label>
          ))}
        </fieldset>
      ))}
      <div class="coin-chart-sheet-actions">
        <button
          type="button"
          onClick={() => {
            const defaults = defaultIndicatorParams();
            const record = {} as Record<ParamKey, string[]>;
            for (const field of PARAM_FIELDS) record[field.key] = defaults[field.key].map(String);
            setTyped(record);
          }}
        >
          {translate('恢复默认')}
        </button>
        <button type="submit">{translate('完成')}</button>
      </div>
    </form>
  );
}
