// A clue's detail sheet: its wallets (each opens its wallet), the grading rule for divergence clues,
// the service's note on the data basis, and the way to the coin. The shell's dialog stack closes it
// on Escape, keeps Tab inside and gives focus back when it closes.
import type { JSX, Ref } from 'preact';
import { createPortal } from 'preact/compat';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { translate } from '../../core/language/language';
import { platformLabel, shortAddress } from './addresses';
import { clueSide, clueSummary, clueTitle } from './clueTexts';
import { formatLocalTime, formatUsdCn, localZoneLabel } from './formatters';
import { GRADING_RULE_TEXT } from './grading';
import type { Clue, ClueMember } from './records';
import type { WalletTarget } from './NamedWalletAction';
import { WalletIdentityBadge } from './WalletIdentityBadge';
import './smartKit.css';

// A divergence title is ours; any other title is the service's text, shown as received.
const titleText = (clue: Clue) => (clue.kind === 'divergence' ? translate(clueTitle(clue)) : clueTitle(clue));

export const DIVERGENCE_SCOPE_TEXT =
  '仅比较窗口内开仓与加仓动作，未扣减仓和平仓，不代表当前多空持仓或行情预测。';

interface Props {
  clue: Clue;
  active: boolean;
  onClose(): void;
  onOpenWallet(target: WalletTarget): void;
  onGoCoin(symbol: string): void;
  // Where the sheet's own scroll starts, and a way for the host to read it later.
  initialScroll?: number;
  bodyRef?: Ref<HTMLDivElement>;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

function MemberRow({ member, active, onOpen }: { member: ClueMember; active: boolean; onOpen(): void }) {
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    onOpen();
  };
  const side = member.side === 'long' ? '新增多仓' : '新增空仓';
  const evidence = member.evidence_type === 'snapshot' ? '快照估算' : '成交记录';
  return (
    <li>
      <div role="button" tabIndex={0} class="sm-member" onClick={onOpen} onKeyDown={onKeyDown}>
        <span class="sm-card-line">
          <span class="sm-mono">{shortAddress(member.address)}</span>
          <WalletIdentityBadge identity={member.identity} active={active} />
          {member.followed === true && <span class="sm-tag">{translate('已关注')}</span>}
        </span>
        <span class="sm-card-line">
          <span class="sm-muted" data-side={text(member.side)}>
            {`${translate(platformLabel(member.platform) ?? text(member.platform))} · ${translate(side)} · ${translate(evidence)}`}
          </span>
          <span>{`${translate(formatUsdCn(member.amount_usd))} ›`}</span>
        </span>
      </div>
    </li>
  );
}

export function ObservationDetail(props: Props): JSX.Element {
  const { clue, active, onClose, onOpenWallet, onGoCoin } = props;
  const symbol = text(clue.symbol);
  const body = useRef<HTMLDivElement | null>(null);
  useLayoutEffect(() => {
    if (body.current && props.initialScroll) body.current.scrollTop = props.initialScroll;
  }, []);
  const setBody = (element: HTMLDivElement | null) => {
    body.current = element;
    const ref = props.bodyRef;
    if (typeof ref === 'function') ref(element);
    else if (ref) ref.current = element;
  };
  const members = Array.isArray(clue.members) ? clue.members.filter((m) => m && typeof m === 'object') : [];
  const count = typeof clue.address_count === 'number' ? clue.address_count : members.length;
  return createPortal(
    <div class="obs-mask" onClick={onClose}>
      <div
        class="sm-dialog sm-sheet"
        role="dialog"
        aria-modal="true"
        aria-label={`${symbol}${translate('观察详情')}`}
        data-side={clueSide(clue)}
        onClick={(event) => event.stopPropagation()}
      >
        <header class="sm-dialog-head">
          <h3>{`${symbol} · ${titleText(clue)}`}</h3>
          <button type="button" class="sm-close" aria-label={translate('关闭观察详情')} onClick={onClose}>
            ×
          </button>
        </header>
        <div class="sm-sheet-body" ref={setBody}>
          <p>{translate(clueSummary(clue))}</p>
          <p class="sm-muted">
            {`${translate('最近动作 ')}${formatLocalTime(clue.latest_at)} · ${count} ${translate('个地址')} · ${translate(localZoneLabel())}`}
          </p>
          <ul class="sm-members">
            {members.map((member, index) => (
              <MemberRow
                key={`${String(member.wallet_id)}:${index}`}
                member={member}
                active={active}
                onOpen={() =>
                  onOpenWallet({
                    address: text(member.address),
                    platform: text(member.platform) || 'hyperliquid',
                  })
                }
              />
            ))}
          </ul>
          {clue.kind === 'divergence' && (
            <details class="sm-fold">
              <summary>{translate('金额分级说明')}</summary>
              <p>{translate(GRADING_RULE_TEXT)}</p>
              <p>{translate(DIVERGENCE_SCOPE_TEXT)}</p>
            </details>
          )}
          <details class="sm-fold">
            <summary>{translate('数据说明')}</summary>
            <p>{text(clue.basis)}</p>
          </details>
          <button type="button" class="qv-button sm-go-coin" onClick={() => onGoCoin(symbol)}>
            {`${translate('查看')} ${symbol} ${translate('行情 ›')}`}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
