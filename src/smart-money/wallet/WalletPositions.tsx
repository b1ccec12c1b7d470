// The positions tab: the snapshot's state, then one button per position that opens its coin.
import type { JSX } from 'preact';
import { translate } from '../../core/language/language';
import { CoinIcon } from '../../market/symbols/CoinIcon';
import { formatLocalTime, formatUsdCn } from '../kit';
import { formatQuantity, numberOf, sideText } from './walletTexts';

type Row = Record<string, unknown>;

interface Props {
  positions: Row[];
  status: unknown;
  updatedAt: unknown;
  onCoin(coin: string): void;
}

function statusNote(status: unknown): string | null {
  if (status === 'fresh') return null;
  if (status === 'private') return '暂未公开持仓';
  if (status === 'stale') return '更新延迟，显示上次持仓';
  return '等待首次采集';
}

function emptyText(status: unknown): string {
  if (status === 'private') return '该地址未公开持仓';
  if (status === 'fresh') return '当前暂无持仓';
  return '持仓尚未更新';
}

const signClass = (value: number) => (value > 0 ? 'is-up' : value < 0 ? 'is-down' : '');

function PositionButton({ position, onCoin }: { position: Row; onCoin(coin: string): void }): JSX.Element {
  const coin = typeof position.coin === 'string' ? position.coin : '';
  const pnl = numberOf(position.unrealized_pnl);
  const liquidation = numberOf(position.liquidation_price);
  return (
    <button type="button" class="wo-position" data-coin={coin} disabled={!coin} onClick={() => onCoin(coin)}>
      <span class="wo-position-top">
        {coin && <CoinIcon symbol={`${coin}USDT`} size={24} />}
        <strong>{coin || '—'}</strong>
        <span class="wo-side" data-side={String(position.side)}>
          {translate(sideText(position.side))}
        </span>
        <strong class="wo-value">{formatUsdCn(position.position_value)}</strong>
      </span>
      <span class="wo-position-grid">
        <span>{`${translate('持仓均价')} ${formatQuantity(position.entry_px)}`}</span>
        <span>
          {translate(position.pnl_basis === 'price_only' ? '价格浮动' : '浮动盈亏')}{' '}
          <b class={signClass(pnl)}>{formatUsdCn(position.unrealized_pnl, true)}</b>
        </span>
        <span>{`${translate(position.quantity_basis === 'equivalent' ? '等值数量' : '数量')} ${formatQuantity(position.size)}`}</span>
        <span>
          {Number.isFinite(liquidation)
            ? `${translate('清算价')} ${formatQuantity(liquidation)}`
            : translate('查看币种 ›')}
        </span>
      </span>
    </button>
  );
}

export function WalletPositions({ positions, status, updatedAt, onCoin }: Props): JSX.Element {
  const note = statusNote(status);
  const priceOnly = positions.some((position) => position.pnl_basis === 'price_only');
  return (
    <section class="wo-panel" aria-label={translate('持仓')}>
      <header class="wo-panel-head">
        <h3>{`${translate('当前持仓')} ${positions.length}`}</h3>
        <span class="wo-muted">{formatLocalTime(updatedAt)}</span>
      </header>
      {note && <p class="wo-note">{translate(note)}</p>}
      {positions.length === 0 ? (
        <p class="wo-empty">{translate(emptyText(status))}</p>
      ) : (
        <div class="wo-positions">
          {positions.map((position, index) => (
            <PositionButton
              key={String(position.position_key ?? index)}
              position={position}
              onCoin={onCoin}
            />
          ))}
        </div>
      )}
      {priceOnly && <p class="wo-muted">{translate('价格浮动为估算，未扣资金费及交易费。')}</p>}
    </section>
  );
}
