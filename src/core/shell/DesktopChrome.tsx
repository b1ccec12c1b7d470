// The signed-in frame: the rail on the left, the header with its heading, search and avatar menu,
// and the workspace below the header.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { ComponentChildren, JSX } from 'preact';
import { translate } from '../language/language';
import type { Profile } from '../session/sessionManager';
import { dialogStack } from './dialogStack';
import { Icon, type IconName } from '../../ui/icons';
import { presenting, setPresenting, watchFullscreenExit } from './presentation';
import {
  REPORT_WIDTH_DEFAULT,
  REPORT_WIDTH_MAX,
  REPORT_WIDTH_MIN,
  reportWidth,
  setReportWidth,
} from './reportWidth';
import {
  railTabFor,
  type DetailOrigin,
  type MarketScene,
  type RailTab,
  type Tab,
  type WalletTarget,
} from './routes';
import type { ShellNavigation, ShellServices } from './shellServices';
import { fallbackAssetToSymbol } from './symbolFallbacks';
import { SymbolTabs } from './SymbolTabs';

interface ChromeView {
  tab: Tab;
  scene: MarketScene;
  symbol: string;
  wallet: WalletTarget | null;
  detailOrigin: DetailOrigin;
}

interface Props {
  view: ChromeView;
  profile: Profile | null;
  owner: string;
  navigation: ShellNavigation;
  services: ShellServices;
  currentInterval(): string;
  children: ComponentChildren;
}

const RAIL: Array<{ tab: RailTab; label: string; icon: IconName }> = [
  { tab: 'home', label: '首页', icon: 'home' },
  { tab: 'market', label: '市场', icon: 'market' },
  { tab: 'smart', label: '聪明钱', icon: 'smart' },
  { tab: 'ai', label: '解盘', icon: 'ai' },
];
const COLLAPSED_KEY = 'qv-desktop-rail-collapsed';

type ActiveView = RailTab | 'coin' | 'mine';

function headingFor(active: ActiveView): { title: string; subtitle?: string } | null {
  switch (active) {
    case 'home':
      return { title: '首页', subtitle: '行情、消息与正在发生的变化' };
    case 'market':
      return { title: '市场' };
    case 'smart':
      return { title: '聪明钱' };
    case 'ai':
      return null;
    case 'coin':
      return { title: '币种盘面' };
    case 'mine':
      return { title: '我的' };
    default:
      return { title: '工作区' };
  }
}

function isTextField(element: Element | null): boolean {
  if (!(element instanceof HTMLElement)) return false;
  return (
    element.isContentEditable ||
    element.tagName === 'INPUT' ||
    element.tagName === 'TEXTAREA' ||
    element.tagName === 'SELECT'
  );
}

function readCollapsed(): boolean {
  try {
    return window.localStorage.getItem(COLLAPSED_KEY) === '1';
  } catch {
    return false;
  }
}

export function DesktopChrome({
  view,
  profile,
  owner,
  navigation,
  services,
  currentInterval,
  children,
}: Props): JSX.Element {
  const rail = railTabFor(view.tab, view.detailOrigin);
  const active: ActiveView = view.tab === 'coin' ? 'coin' : rail;
  const onAi = view.tab === 'ai';
  const [collapsed, setCollapsed] = useState(readCollapsed);
  const [menuOpen, setMenuOpen] = useState<'avatar' | 'layout' | null>(null);
  const [search, setSearch] = useState<{ mode: 'go' | 'fav'; query: string } | null>(null);
  const searchInput = useRef<HTMLInputElement>(null);
  const showPresenting = presenting.value;

  useEffect(() => watchFullscreenExit(), []);
  useEffect(() => {
    if (!onAi && presenting.value) void setPresenting(false);
  }, [onAi]);

  function openGlobalSearch(mode: 'go' | 'fav'): void {
    setSearch({ mode, query: '' });
    requestAnimationFrame(() => searchInput.current?.focus());
  }

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'k') {
        event.preventDefault();
        openGlobalSearch('go');
        return;
      }
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      setMenuOpen(null);
      setSearch(null);
      const dialogs = dialogStack()?.openDialogs().length ?? 0;
      if (presenting.value && dialogs === 0 && !isTextField(document.activeElement))
        void setPresenting(false);
    };
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Element | null;
      if (!target?.closest('.chrome-menu, .chrome-menu-button')) setMenuOpen(null);
      if (!target?.closest('.chrome-search')) setSearch((open) => (open && open.query ? open : null));
    };
    document.addEventListener('keydown', onKey);
    document.addEventListener('pointerdown', onPointer);
    return () => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('pointerdown', onPointer);
    };
  }, []);

  function toggleMenu(menu: 'avatar' | 'layout'): void {
    setMenuOpen(menuOpen === menu ? null : menu);
  }

  function toggleCollapsed(): void {
    const next = !collapsed;
    setCollapsed(next);
    try {
      window.localStorage.setItem(COLLAPSED_KEY, next ? '1' : '0');
    } catch {
      /* the rail state then lasts for this page only */
    }
  }

  function pick(symbol: string, mode: 'go' | 'fav'): void {
    setSearch(null);
    if (mode === 'fav') {
      void services.addFavourite?.(symbol).catch(() => {});
      return;
    }
    navigation.openAnalysis({ symbol, timeframe: currentInterval() });
  }

  function submitSearch(event: Event): void {
    event.preventDefault();
    if (!search || !search.query.trim()) return;
    pick((services.assetToSymbol ?? fallbackAssetToSymbol)(search.query), search.mode);
  }

  const heading = headingFor(active);
  const name = displayName(profile);
  const SearchDrop = services.SearchDrop;

  const searchBox = (
    <form class={`chrome-search${search ? ' is-open' : ''}`} role="search" onSubmit={submitSearch}>
      <Icon name="search" size={17} />
      <input
        ref={searchInput}
        type="search"
        value={search?.query ?? ''}
        placeholder={translate('搜索币种 · Ctrl / ⌘ K')}
        aria-label={translate('搜索币种 · Ctrl / ⌘ K')}
        onFocus={() => setSearch((open) => open ?? { mode: 'go', query: '' })}
        onInput={(event) => setSearch({ mode: search?.mode ?? 'go', query: event.currentTarget.value })}
      />
      {search && SearchDrop && (
        <SearchDrop
          mode={search.mode}
          query={search.query}
          onPick={(symbol) => pick(symbol, search.mode)}
          onClose={() => setSearch(null)}
        />
      )}
    </form>
  );

  return (
    <div class={`desktop-chrome${collapsed ? ' rail-collapsed' : ''}${onAi ? ' on-analysis' : ''}`}>
      <ChromeRail
        rail={rail}
        historyShown={onAi && !collapsed}
        collapsed={collapsed}
        navigation={navigation}
        onToggleCollapsed={toggleCollapsed}
      />
      <div class="chrome-main">
        <header class="chrome-header">
          {onAi ? (
            <>
              <SymbolTabs
                owner={owner || null}
                symbol={view.symbol}
                onSelect={(symbol) => navigation.openAnalysis(symbol)}
                onAdd={() => openGlobalSearch('go')}
              />
              {search && <div class="chrome-search-pop">{searchBox}</div>}
              <div class="chrome-header-tools">
                <div class="chrome-menu-wrap">
                  <button
                    type="button"
                    class="chrome-tool chrome-menu-button"
                    aria-haspopup="true"
                    aria-expanded={menuOpen === 'layout'}
                    onClick={() => toggleMenu('layout')}
                  >
                    <Icon name="layout" size={17} />
                    {translate('布局')}
                  </button>
                  {menuOpen === 'layout' && <LayoutMenu />}
                </div>
                <button
                  type="button"
                  class="chrome-tool chrome-present"
                  onClick={() => void setPresenting(!presenting.value)}
                >
                  <Icon name={showPresenting ? 'shrink' : 'expand'} size={17} />
                  {translate(showPresenting ? '退出全屏' : '全屏')}
                </button>
              </div>
            </>
          ) : (
            <>
              <div class="chrome-heading">
                {(view.tab === 'mine' || view.tab === 'coin') && (
                  <button
                    type="button"
                    class="chrome-back"
                    onClick={() => (view.tab === 'mine' ? navigation.backFromAccount() : navigation.back())}
                  >
                    {translate('‹ 返回')}
                  </button>
                )}
                {heading && (
                  <div class="chrome-titles">
                    <h1>{translate(heading.title)}</h1>
                    {heading.subtitle && <p>{translate(heading.subtitle)}</p>}
                  </div>
                )}
              </div>
              {searchBox}
              <button
                type="button"
                class="chrome-tool chrome-bell"
                aria-label={translate('查看关注更新')}
                title={translate('查看关注更新')}
                onClick={() => navigation.openFollowing()}
              >
                <Icon name="bell" size={18} />
              </button>
            </>
          )}
          {!showPresenting && (
            <div class="chrome-menu-wrap chrome-avatar-wrap">
              <button
                type="button"
                class="chrome-avatar chrome-menu-button"
                aria-haspopup="menu"
                aria-expanded={menuOpen === 'avatar'}
                title={name}
                onClick={() => toggleMenu('avatar')}
              >
                <span class="chrome-avatar-face" aria-hidden="true">
                  {name.slice(0, 1).toUpperCase()}
                </span>
                <span class="chrome-avatar-name">{name}</span>
              </button>
              {menuOpen === 'avatar' && (
                <div class="chrome-menu chrome-avatar-menu" role="menu">
                  <div class="chrome-menu-owner">{owner}</div>
                  <MenuItem
                    label="邀请奖励"
                    onClick={() => navigation.openAccount('referral')}
                    close={setMenuOpen}
                  />
                  <MenuItem
                    label="设置"
                    onClick={() => navigation.openAccount('settings')}
                    close={setMenuOpen}
                  />
                  {profile?.can_access_admin === true && (
                    <MenuItem
                      label="后台管理"
                      onClick={() => navigation.openAccount('admin')}
                      close={setMenuOpen}
                    />
                  )}
                  <div class="chrome-menu-separator" role="separator" />
                  <MenuItem label="退出登录" onClick={() => void navigation.signOut()} close={setMenuOpen} />
                </div>
              )}
            </div>
          )}
        </header>
        <main class="chrome-content">{children}</main>
      </div>
    </div>
  );
}

function MenuItem(props: { label: string; onClick(): void; close(value: null): void }): JSX.Element {
  return (
    <button
      type="button"
      role="menuitem"
      class="chrome-menu-item"
      onClick={() => {
        props.close(null);
        props.onClick();
      }}
    >
      {translate(props.label)}
    </button>
  );
}

function displayName(profile: Profile | null): string {
  return typeof profile?.display_name === 'string' && profile.display_name
    ? profile.display_name
    : translate('QV用户');
}

// The left rail: the brand, the top-level tabs, the interpretation's history slot and the collapse.
function ChromeRail(props: {
  rail: RailTab | 'mine';
  historyShown: boolean;
  collapsed: boolean;
  navigation: ShellNavigation;
  onToggleCollapsed(): void;
}): JSX.Element {
  return (
    <nav class="chrome-rail" aria-label={translate('主导航')}>
      <button
        type="button"
        class="chrome-brand"
        title="RI Duda"
        onClick={() => props.navigation.navigate('home')}
      >
        <img src="./desktop-logo.webp" alt="" width={30} height={30} />
        <span class="chrome-brand-name">
          RI <b>Duda</b>
        </span>
      </button>
      <ul class="chrome-tabs">
        {RAIL.map((entry) => (
          <li key={entry.tab}>
            <button
              type="button"
              class="chrome-tab"
              title={translate(entry.label)}
              aria-current={props.rail === entry.tab ? 'page' : undefined}
              onClick={() => props.navigation.navigate(entry.tab)}
            >
              <Icon name={entry.icon} />
              <span class="chrome-tab-label">{translate(entry.label)}</span>
            </button>
          </li>
        ))}
      </ul>
      <div class="desktop-history-slot" id="desktop-history-slot" hidden={!props.historyShown} />
      <div class="chrome-rail-footer">
        <button
          type="button"
          class="chrome-tab chrome-help"
          title={translate('设置与帮助')}
          onClick={() => props.navigation.openAccount('settings')}
        >
          <span class="chrome-info" aria-hidden="true">
            ⓘ
          </span>
          <span class="chrome-tab-label">{translate('设置与帮助')}</span>
        </button>
        <button
          type="button"
          class="chrome-collapse"
          aria-label={translate('收起展开导航')}
          onClick={props.onToggleCollapsed}
        >
          {props.collapsed ? '›' : '‹'}
        </button>
      </div>
    </nav>
  );
}

function LayoutMenu(): JSX.Element {
  return (
    <div class="chrome-menu chrome-layout-menu">
      <label>
        <span>
          {translate('报告宽度')} <b>{reportWidth.value}px</b>
        </span>
        <input
          type="range"
          min={REPORT_WIDTH_MIN}
          max={REPORT_WIDTH_MAX}
          step={10}
          value={reportWidth.value}
          onInput={(event) => setReportWidth(Number(event.currentTarget.value))}
        />
      </label>
      <button type="button" class="qv-button" onClick={() => setReportWidth(REPORT_WIDTH_DEFAULT)}>
        {translate('恢复默认')}
      </button>
    </div>
  );
}
