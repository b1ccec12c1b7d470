// The workspace: every mounted screen stays in the document; only the shown one is visible and
// active. Screens arrive through the shell's services, never by import.
import type { ComponentType, JSX } from 'preact';
import { LazyScreen } from './lazyScreen';
import type { View } from './navigation';
import type { Tab } from './routes';
import type {
  InterpretationHandle,
  MarketHandle,
  RestoredView,
  ShellNavigation,
  ShellServices,
  SmartHandle,
} from './shellServices';

// The screens kept mounted once visited; the coin view shares the interpretation screen.
export type LazyTab = 'market' | 'smart' | 'ai' | 'mine';

export interface ScreenHandles {
  ai: InterpretationHandle | null;
  smart: SmartHandle | null;
  market: MarketHandle | null;
}

const SCREEN_TITLES = { market: '市场', smart: '聪明钱', ai: '解盘', coin: '币种详情', wallet: '地址详情' };

export interface WorkspaceProps {
  view: View;
  mounted: Set<LazyTab>;
  accountSection: string;
  navigation: ShellNavigation;
  services: ShellServices;
  handles: ScreenHandles;
  // The reload record's context, kept until sign-out; the interpretation view reads it when it mounts.
  restored: RestoredView | undefined;
}

export function Workspace({
  view,
  mounted,
  accountSection,
  navigation,
  services,
  handles,
  restored,
}: WorkspaceProps): JSX.Element {
  const { Home, AccountPage } = services.screens;
  const shown = (tab: Tab) => view.tab === tab;
  const aiShown = view.tab === 'ai' || view.tab === 'coin';
  // A screen lends its handle under its own key and takes it back with null.
  const register =
    <K extends keyof ScreenHandles>(key: K) =>
    (handle: ScreenHandles[K]) =>
      (handles[key] = handle);
  const ignore = () => {};
  return (
    <>
      <section class="workspace-screen" data-screen="home" hidden={!shown('home')}>
        <Home active={shown('home')} shell={navigation} register={ignore} symbol="BTCUSDT" />
      </section>
      {mounted.has('market') && (
        <LazySection
          screen="market"
          hidden={!shown('market')}
          load={services.screens.market}
          title={SCREEN_TITLES.market}
          props={{
            active: shown('market'),
            shell: navigation,
            register: register('market'),
            scene: view.scene,
          }}
        />
      )}
      {mounted.has('smart') && (
        <LazySection
          screen="smart"
          hidden={!shown('smart')}
          load={services.screens.smart}
          title={SCREEN_TITLES.smart}
          props={{ active: shown('smart'), shell: navigation, register: register('smart') }}
        />
      )}
      {mounted.has('ai') && (
        <LazySection
          screen="ai"
          hidden={!aiShown}
          load={services.screens.ai}
          title={view.tab === 'coin' ? SCREEN_TITLES.coin : SCREEN_TITLES.ai}
          props={{
            active: aiShown,
            shell: navigation,
            register: register('ai'),
            symbol: view.symbol,
            marketOnly: view.tab === 'coin',
            restored,
          }}
        />
      )}
      {view.tab === 'wallet' && view.wallet && (
        <LazySection
          screen="wallet"
          hidden={false}
          load={services.screens.wallet}
          title={SCREEN_TITLES.wallet}
          props={{ active: true, shell: navigation, register: ignore, wallet: view.wallet }}
        />
      )}
      {mounted.has('mine') && (
        <section class="workspace-screen" data-screen="mine" hidden={!shown('mine')}>
          <AccountPage active={shown('mine')} shell={navigation} register={ignore} section={accountSection} />
        </section>
      )}
    </>
  );
}

// A screen loaded as its own module, under the same name as its section.
function LazySection<P>(props: {
  screen: string;
  hidden: boolean;
  load: () => Promise<{ default: ComponentType<P> }>;
  title: string;
  props: P;
}): JSX.Element {
  return (
    <section class="workspace-screen" data-screen={props.screen} hidden={props.hidden}>
      <LazyScreen moduleKey={props.screen} load={props.load} title={props.title} props={props.props} />
    </section>
  );
}
