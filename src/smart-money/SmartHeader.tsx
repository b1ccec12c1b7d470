// The screen's head: the title, the bell with the unread total, the search form and the tabs.
import type { JSX } from 'preact';
import { translate } from '../core/language/language';
import { Icon } from '../ui/icons';
import { unreadBadge, type SmartTab } from './screenRules';
import { SEARCH_MAX_LENGTH } from './searchFlow';

interface SearchState {
  text: string;
  setText(text: string): void;
  running: boolean;
  submit(): Promise<void>;
}

export function SmartHeader(props: { unread: number; search: SearchState; onBell(): void }): JSX.Element {
  const { search } = props;
  return (
    <header class="sm-head">
      <h2>{translate('聪明钱')}</h2>
      <button type="button" class="sm-bell" aria-label={translate('查看关注更新')} onClick={props.onBell}>
        <Icon name="bell" size={18} />
        {props.unread > 0 && <span class="sm-badge">{unreadBadge(props.unread)}</span>}
      </button>
      <form
        class="sm-search"
        role="search"
        onSubmit={(event) => {
          event.preventDefault();
          void search.submit();
        }}
      >
        <input
          type="search"
          value={search.text}
          maxLength={SEARCH_MAX_LENGTH}
          placeholder={translate('搜索币种或完整钱包地址')}
          aria-label={translate('搜索币种或完整钱包地址')}
          onInput={(event) => search.setText(event.currentTarget.value)}
        />
        <button type="submit" class="qv-button" disabled={search.running}>
          {translate(search.running ? '查找中' : '查看')}
        </button>
      </form>
    </header>
  );
}

const TABS: Array<[SmartTab, string]> = [
  ['feed', '动态'],
  ['rank', '钱包'],
  ['follow', '我的关注'],
];

export function SmartTabs(props: {
  tab: SmartTab;
  unread: number;
  onTab(tab: SmartTab): void;
  onWarm(tab: SmartTab): void;
}): JSX.Element {
  return (
    <nav class="sm-tabs" role="tablist">
      {TABS.map(([tab, label]) => (
        <button
          key={tab}
          type="button"
          role="tab"
          class={props.tab === tab ? 'sm-tab is-on' : 'sm-tab'}
          aria-selected={props.tab === tab}
          onPointerDown={() => props.onWarm(tab)}
          onFocus={() => props.onWarm(tab)}
          onClick={() => props.onTab(tab)}
        >
          {translate(label)}
          {tab === 'follow' && props.unread > 0 && <span class="sm-badge">{unreadBadge(props.unread)}</span>}
        </button>
      ))}
    </nav>
  );
}
