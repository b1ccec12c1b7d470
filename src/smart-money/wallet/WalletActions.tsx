// The actions tab: the story of the chosen position (status, net result, basis) with a choice
// among the stories, and the timeline of its actions or of all recent actions.
import type { JSX } from 'preact';
import { translate } from '../../core/language/language';
import { formatLocalTime, formatUsdCn, platformLabel } from '../kit';
import {
  actionLabel,
  numberOf,
  sideText,
  storyBasisLine,
  storyEnded,
  storyStatusText,
  type WalletStory,
} from './walletTexts';

type Row = Record<string, unknown>;

interface Props {
  stories: WalletStory[];
  recent: Row[];
  tracked: boolean;
  story: number;
  all: boolean;
  onStory(index: number): void;
  onAll(all: boolean): void;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const rowsOf = (value: unknown): Row[] =>
  Array.isArray(value) ? value.filter((item): item is Row => typeof item === 'object' && item !== null) : [];

function StoryHead({ story }: { story: WalletStory }): JSX.Element {
  const net = numberOf(story.net_pnl);
  return (
    <div class="wo-story">
      <strong>{`${text(story.symbol)} · ${translate(sideText(story.side))}`}</strong>
      <span class="wo-tag">{translate(storyStatusText(story))}</span>
      {Number.isFinite(net) && (
        <b class={net > 0 ? 'is-up' : net < 0 ? 'is-down' : ''}>{formatUsdCn(net, true)}</b>
      )}
      <span class="wo-muted">{translate(storyBasisLine(story))}</span>
    </div>
  );
}

function TimelineEvent({ action, story }: { action: Row; story: WalletStory | undefined }): JSX.Element {
  const symbol = text(action.symbol) || text(story?.symbol);
  const estimated = action.evidence_type === 'snapshot' || story?.basis === 'snapshot';
  const platform = text(action.platform);
  return (
    <li>
      <details class="wo-event">
        <summary>
          <span class="wo-muted">{formatLocalTime(action.ended_at ?? action.started_at)}</span>
          <span class="wo-side" data-side={text(action.side)}>
            {translate(actionLabel(action.action, action.side))}
          </span>
          <span>{`${symbol} · ${formatUsdCn(action.amount_usd)}`}</span>
        </summary>
        <p>{`${translate('仓位')} ${formatUsdCn(action.pos_before_usd)} → ${formatUsdCn(action.pos_after_usd)}`}</p>
        <p class="wo-muted">
          {`${translate(estimated ? '数量变化估算' : '成交记录')} · ${translate(platformLabel(platform) ?? platform)}`}
        </p>
      </details>
    </li>
  );
}

export function WalletActions(props: Props): JSX.Element {
  const { stories, recent, tracked, story: index, all } = props;
  const chosen: WalletStory | undefined = stories[index];
  const storyActions = chosen ? rowsOf(chosen.actions) : [];
  const events = all || storyActions.length === 0 ? recent : storyActions;
  return (
    <section class="wo-panel" aria-label={translate('动作')}>
      <header class="wo-panel-head">
        <h3>{translate('持仓过程')}</h3>
      </header>
      {chosen ? (
        <>
          <StoryHead story={chosen} />
          {stories.length > 1 && (
            <label class="wo-field">
              <span>{translate('选择持仓')}</span>
              <select
                value={String(index)}
                onChange={(event) => props.onStory(Number(event.currentTarget.value))}
              >
                {stories.map((item, position) => (
                  <option key={String(item.id ?? position)} value={String(position)}>
                    {`${text(item.symbol)} · ${translate(sideText(item.side))} · ${translate(storyEnded(item) ? '已结束' : '观察中')} · ${formatLocalTime(item.started_at)}`}
                  </option>
                ))}
              </select>
            </label>
          )}
        </>
      ) : (
        <p class="wo-empty">{translate(tracked ? '正在积累持仓变化。' : '关注后开始记录。')}</p>
      )}
      <header class="wo-panel-head">
        <h3>{translate('动作时间线')}</h3>
        <span class="wo-segments" role="group" aria-label={translate('动作时间线')}>
          <button type="button" aria-pressed={all} onClick={() => props.onAll(true)}>
            {translate('全部最近动作')}
          </button>
          <button type="button" aria-pressed={!all} onClick={() => props.onAll(false)}>
            {translate('当前持仓')}
          </button>
        </span>
      </header>
      {events.length === 0 ? (
        <p class="wo-empty">{translate('暂无已采集的动作')}</p>
      ) : (
        <ol class="wo-timeline">
          {events.map((action, position) => (
            <TimelineEvent
              key={String(action.id ?? position)}
              action={action}
              story={all ? undefined : chosen}
            />
          ))}
        </ol>
      )}
    </section>
  );
}
