// The feed's filter sheet: the user edits a draft; "应用筛选" takes it, "重置" returns the draft to
// the defaults. The shell's dialog stack closes it on Escape and keeps Tab inside.
import type { JSX } from 'preact';
import { translate } from '../core/language/language';
import { PLATFORM_LABELS } from './kit';
import { DEFAULT_FILTERS, type FeedFilters } from './screenRules';

interface Props {
  draft: FeedFilters;
  onDraft(draft: FeedFilters): void;
  onApply(): void;
  onClose(): void;
}

const AMOUNTS: Array<[number, string]> = [
  [0, '不限'],
  [10_000, '1万'],
  [100_000, '10万'],
  [500_000, '50万'],
];
const FLAGS: Array<['only_verified' | 'only_followed' | 'only_open', string]> = [
  ['only_verified', '仅历史可核验'],
  ['only_followed', '仅我的关注'],
  ['only_open', '仅开仓与加仓'],
];

export function FilterSheet({ draft, onDraft, onApply, onClose }: Props): JSX.Element {
  const set = (patch: Partial<FeedFilters>) => onDraft({ ...draft, ...patch });
  return (
    <div class="sm-mask" onClick={onClose}>
      <div
        class="sm-dialog sm-filter-sheet"
        role="dialog"
        aria-modal="true"
        aria-label={translate('筛选动作')}
        onClick={(event) => event.stopPropagation()}
      >
        <header class="sm-dialog-head">
          <h3>{translate('筛选动作')}</h3>
          <button type="button" class="sm-close" aria-label={translate('关闭筛选')} onClick={onClose}>
            ×
          </button>
        </header>
        <label class="sm-field">
          <span>{translate('平台')}</span>
          <select value={draft.platform} onChange={(event) => set({ platform: event.currentTarget.value })}>
            <option value="">{translate('全部平台')}</option>
            {[...PLATFORM_LABELS].map(([id, label]) => (
              <option key={id} value={id}>
                {translate(label)}
              </option>
            ))}
          </select>
        </label>
        <label class="sm-field">
          <span>{translate('币种')}</span>
          <input
            value={draft.symbol}
            maxLength={28}
            placeholder={translate('如 BTC、ETH')}
            onInput={(event) => set({ symbol: event.currentTarget.value.trim() })}
          />
        </label>
        <fieldset class="sm-field">
          <legend>{translate('最小金额（美元）')}</legend>
          <span class="sm-chips">
            {AMOUNTS.map(([amount, label]) => (
              <button
                key={amount}
                type="button"
                class={draft.min_amount === amount ? 'sm-chip is-on' : 'sm-chip'}
                aria-pressed={draft.min_amount === amount}
                onClick={() => set({ min_amount: amount })}
              >
                {translate(label)}
              </button>
            ))}
          </span>
        </fieldset>
        {FLAGS.map(([name, label]) => (
          <label key={name} class="sm-check">
            <input
              type="checkbox"
              checked={draft[name]}
              onChange={(event) => set({ [name]: event.currentTarget.checked })}
            />
            <span>{translate(label)}</span>
          </label>
        ))}
        <footer class="sm-dialog-foot">
          <button type="button" class="qv-button" onClick={() => onDraft({ ...DEFAULT_FILTERS })}>
            {translate('重置')}
          </button>
          <button type="button" class="qv-button is-primary" onClick={onApply}>
            {translate('应用筛选')}
          </button>
        </footer>
      </div>
    </div>
  );
}
