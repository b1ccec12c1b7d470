// The wallet screen ("地址详情"): one wallet on one platform with its positions, the stories and
// timeline of its actions and its realised performance; following it, its alert settings, copying
// the address and the same address on other platforms.
import type { JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { translate } from '../../core/language/language';
import type { WalletProps } from '../../core/shell/shellServices';
import { copyText } from '../../ui/clipboard';
import {
  WalletIdentityBadge,
  formatLocalTime,
  isWalletOnPlatform,
  platformLabel,
  shortAddress,
  type WalletIdentity,
} from '../kit';
import { WalletActions } from './WalletActions';
import { WalletAlerts, type AlertSubscription } from './WalletAlerts';
import { WalletPerformance } from './WalletPerformance';
import { WalletPositions } from './WalletPositions';
import { useWalletDetail } from './useWalletDetail';
import { useWalletFollow } from './useWalletFollow';
import { viewKey, walletViews, type WalletTab, type WalletView } from './viewMemory';
import { walletTags, type WalletStory } from './walletTexts';
import '../kit/smartKit.css';
import './wallet.css';

type Row = Record<string, unknown>;

const TABS: Array<[WalletTab, string]> = [
  ['positions', '持仓'],
  ['actions', '动作'],
  ['performance', '交易表现'],
];

const record = (value: unknown): Row | undefined =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Row) : undefined;
const rows = (value: unknown): Row[] =>
  Array.isArray(value) ? value.filter((item): item is Row => record(item) !== undefined) : [];

function useWalletView(key: string) {
  const [stored, setStored] = useState(() => ({ key, view: walletViews.restore(key) }));
  // Another wallet: its own last view (what was shown before was saved as it changed).
  const view = stored.key === key ? stored.view : walletViews.restore(key);
  useEffect(() => {
    if (stored.key !== key) setStored({ key, view });
  }, [key]);
  useEffect(() => walletViews.save(key, view), [key, view.days, view.tab, view.story, view.all]);
  const update = (patch: Partial<WalletView>) => setStored({ key, view: { ...view, ...patch } });
  return { view, update };
}

interface IdentityProps {
  address: string;
  platform: string;
  detail: Row | null;
  positions: Row[];
  active: boolean;
  busy: boolean;
  onCopy(): void;
  onFollow(): void;
  onAlerts(): void;
}

function IdentityColumn(props: IdentityProps): JSX.Element {
  const { address, platform, detail, positions, active } = props;
  const info = record(detail?.wallet);
  const subscribed = detail?.subscribed === true;
  const identity = (record(detail?.identity) ?? record(info?.identity)) as WalletIdentity | undefined;
  const checkedThrough = record(detail?.fills_sync)?.checked_through;
  return (
    <aside class="wo-identity">
      <div class="wo-address">
        <strong class="sm-mono" title={address}>
          {shortAddress(address)}
        </strong>
        <button type="button" class="wo-link" onClick={props.onCopy}>
          {translate('复制')}
        </button>
      </div>
      <button
        type="button"
        class={subscribed ? 'qv-button wo-follow is-on' : 'qv-button is-primary wo-follow'}
        disabled={props.busy || !detail}
        onClick={props.onFollow}
      >
        {translate(subscribed ? '✓ 已关注' : '+ 关注')}
      </button>
      <span class="wo-muted">{translate(platformLabel(platform) ?? platform)}</span>
      <span class="wo-tags">
        {walletTags(info, positions).map((tag) => (
          <span key={tag} class="wo-tag">
            {translate(tag)}
          </span>
        ))}
      </span>
      <WalletIdentityBadge identity={identity} active={active} />
      <span class="wo-muted">{`${translate('持仓')} ${formatLocalTime(detail?.positions_updated_at)}`}</span>
      {checkedThrough !== undefined && checkedThrough !== null && (
        <span class="wo-muted">{`${translate('成交扫描')} ${formatLocalTime(checkedThrough)}`}</span>
      )}
      {subscribed && (
        <button type="button" class="wo-link" onClick={props.onAlerts}>
          {translate('动作提醒设置 ›')}
        </button>
      )}
    </aside>
  );
}

function PlatformSwitch(props: { platforms: string[]; current: string; onSelect(platform: string): void }) {
  return (
    <div class="wo-platforms" role="group" aria-label={translate('平台')}>
      {props.platforms.map((item) => (
        <button
          key={item}
          type="button"
          aria-pressed={item === props.current}
          onClick={() => item !== props.current && props.onSelect(item)}
        >
          {translate(platformLabel(item) ?? item)}
        </button>
      ))}
    </div>
  );
}

// The first load's skeleton, or the note of an address the service does not track.
function DetailState({ detail, failed }: { detail: Row | null; failed: boolean }): JSX.Element | null {
  if (!detail) return failed ? null : <div class="wo-skeleton" aria-busy="true" />;
  if (detail.in_db === false) return <p class="wo-empty">{translate('尚未跟踪该地址，关注后开始采集。')}</p>;
  return null;
}

export default function WalletObservation({ wallet, active, shell }: WalletProps): JSX.Element {
  const { address, platform } = wallet;
  const { view, update } = useWalletView(viewKey(platform, address));
  const { detail, detailDays, loading, failed, reload } = useWalletDetail(
    address,
    platform,
    view.days,
    active,
  );
  const follow = useWalletFollow(address, platform, reload);
  const [alerts, setAlerts] = useState<AlertSubscription | null>(null);
  useEffect(() => setAlerts(null), [address, platform]);

  const stories = rows(detail?.stories) as WalletStory[];
  const positions = rows(detail?.positions);
  const storyIndex = view.story < stories.length ? view.story : 0;
  useEffect(() => {
    if (detail && view.story !== 0 && view.story >= stories.length) update({ story: 0 });
  }, [detail]);

  const subscribed = detail?.subscribed === true;
  const settings = record(detail?.subscription) ?? {};
  const platforms = [...new Set(Array.isArray(detail?.platforms) ? detail.platforms : [])].filter(
    (item): item is string => typeof item === 'string' && isWalletOnPlatform(item, address),
  );

  const copy = async () => {
    const copied = await copyText(address);
    follow.show({ text: copied ? '地址已复制' : address });
  };
  const openAlerts = () => {
    const id = detail?.sub_id;
    if (typeof id === 'string' || typeof id === 'number') setAlerts({ ...settings, id });
  };

  return (
    <section
      class="wo-screen"
      data-update-lock={alerts ? 'true' : undefined}
      aria-label={translate('地址详情')}
    >
      <header class="wo-head">
        <button
          type="button"
          class="wo-back"
          aria-label={translate('返回上一页')}
          onClick={() => shell.back()}
        >
          ‹
        </button>
        <h2>{translate('地址详情')}</h2>
        <button type="button" class="qv-button" disabled={loading} onClick={() => void reload()}>
          {translate(loading ? '更新中…' : '刷新')}
        </button>
      </header>
      {platforms.length > 1 && (
        <PlatformSwitch
          platforms={platforms}
          current={platform}
          onSelect={(item) => shell.selectWalletSource({ address, platform: item })}
        />
      )}
      {failed && !(view.tab === 'performance' && detail) && (
        <p class="wo-failure" role="alert">
          {translate(detail ? '更新延迟，保留已采集内容' : '地址暂时无法读取')}
          <button type="button" class="wo-link" onClick={() => void reload()}>
            {translate('重试')}
          </button>
        </p>
      )}
      <div class="wo-layout">
        <IdentityColumn
          address={address}
          platform={platform}
          detail={detail}
          positions={positions}
          active={active}
          busy={follow.busy}
          onCopy={() => void copy()}
          onFollow={() => void follow.toggle(subscribed, detail?.sub_id, settings)}
          onAlerts={openAlerts}
        />
        <div class="wo-main">
          <div class="wo-tabs" role="tablist">
            {TABS.map(([tab, label]) => (
              <button
                key={tab}
                type="button"
                role="tab"
                aria-selected={view.tab === tab}
                onClick={() => update({ tab })}
              >
                {translate(label)}
              </button>
            ))}
          </div>
          <DetailState detail={detail} failed={failed} />
          {detail && view.tab === 'positions' && (
            <WalletPositions
              positions={positions}
              status={detail.positions_status}
              updatedAt={detail.positions_updated_at}
              onCoin={(coin) => void shell.openCoin(coin)}
            />
          )}
          {detail && view.tab === 'actions' && (
            <WalletActions
              stories={stories}
              recent={rows(detail.recent_actions)}
              tracked={detail.in_db !== false}
              story={storyIndex}
              all={view.all}
              onStory={(story) => update({ story })}
              onAll={(all) => update({ all })}
            />
          )}
          {view.tab === 'performance' && (
            <WalletPerformance
              platform={platform}
              detail={detail}
              detailDays={detailDays}
              days={view.days}
              loading={loading}
              failed={failed}
              onDays={(days) => update({ days })}
              onRetry={() => void reload()}
            />
          )}
        </div>
      </div>
      <WalletAlerts
        subscription={alerts}
        active={active}
        onClose={() => setAlerts(null)}
        onSaved={() => void reload()}
      />
      <div class="wo-toast-region" role="status" aria-live="polite">
        {follow.toast && (
          <div class="sm-toast">
            <span>{translate(follow.toast.text)}</span>
            {follow.toast.undo && (
              <button
                type="button"
                class="sm-link-button"
                onClick={() => follow.toast?.undo && void follow.undo(follow.toast.undo)}
              >
                {translate('撤销')}
              </button>
            )}
          </div>
        )}
      </div>
    </section>
  );
}
