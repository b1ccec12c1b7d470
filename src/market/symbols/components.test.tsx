import { act, cleanup, fireEvent, render } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { request } from '../../core/api/serviceClient';
import { subscribeSymbols, unsubscribeSymbols } from '../../core/ticks/ticksStream';
import { resetCatalogueForTests } from './catalogue';
import { badgeColour, badgeLetters, CoinIcon } from './CoinIcon';
import { resetCoinIconsForTests } from './coinIcons';
import { SearchDrop } from './SearchDrop';
import { SymbolPicker, SymbolPickerDialog } from './SymbolPicker';

vi.mock('../../core/api/serviceClient', async (original) => ({
  ...(await original<typeof import('../../core/api/serviceClient')>()),
  request: vi.fn(),
}));
vi.mock('../../core/ticks/ticksStream', async (original) => ({
  ...(await original<typeof import('../../core/ticks/ticksStream')>()),
  subscribeSymbols: vi.fn(),
  unsubscribeSymbols: vi.fn(),
}));

const requestMock = vi.mocked(request);

// 300 contracts: the hot six, then AAA0USDT … in order.
const CATALOGUE = [
  'BTCUSDT',
  'ETHUSDT',
  'SOLUSDT',
  'BNBUSDT',
  'XRPUSDT',
  'DOGEUSDT',
  ...Array.from({ length: 294 }, (_, index) => `AAA${index}USDT`),
];

function serve(symbols: string[] = CATALOGUE): void {
  requestMock.mockImplementation(async (path: string) => {
    if (path === '/symbols')
      return { items: symbols.map((symbol) => ({ symbol, price: 1.5, changePct: -1 })) };
    if (path === '/favorites') return [];
    throw new Error(`unexpected ${path}`);
  });
}

// Lets the mocked service answer and the components render what it said.
async function settle(): Promise<void> {
  await act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
}

function rowSymbols(container: Element, selector: string): string[] {
  return [...container.querySelectorAll<HTMLElement>(selector)].map((row) => row.dataset.symbol ?? '');
}

beforeEach(() => {
  localStorage.clear();
  resetCatalogueForTests();
  resetCoinIconsForTests();
  requestMock.mockReset();
  vi.mocked(subscribeSymbols).mockClear();
  vi.mocked(unsubscribeSymbols).mockClear();
});

afterEach(cleanup);

describe('CoinIcon', () => {
  it.each([
    ['BTCUSDT', 'BT', (66 + 84 + 67) * 7],
    ['1000PEPEUSDT', 'PE', (80 + 69 + 80 + 69) * 7],
    ['1000USDT', '?', 63 * 7],
    ['币安人生USDT', '币安', [...'币安人生'].reduce((sum, char) => sum + (char.codePointAt(0) ?? 0) * 7, 0)],
  ])('%s shows %s on its own hue', (symbol, letters, sum) => {
    expect(badgeLetters(symbol)).toBe(letters);
    expect(badgeColour(symbol)).toBe(`hsl(${sum % 360} 34% 48%)`);
  });

  it('walks the candidates as images fail, then keeps only the letters', () => {
    localStorage.setItem(
      'qv_c_coin_icons',
      JSON.stringify({ ts: Date.now(), data: { logos: { BTC: 'https://public.bnbstatic.com/x/btc.png' } } }),
    );
    const { container } = render(<CoinIcon symbol="BTCUSDT" />);
    const seen: string[] = [];
    for (;;) {
      const image = container.querySelector('img');
      if (!image) break;
      seen.push(image.getAttribute('src') ?? '');
      expect(image.getAttribute('referrerpolicy')).toBe('no-referrer');
      fireEvent.error(image);
    }
    expect(seen).toEqual([
      'https://public.bnbstatic.com/x/btc.png',
      '/icons/BTC.png',
      'https://bin.bnbstatic.com/static/assets/logos/BTC.png',
    ]);
    expect(container.textContent).toBe('BT');
  });
});

describe('SearchDrop', () => {
  it('shows the hot coins first and leaves them out of the full list, which renders a window', async () => {
    serve();
    const { container, getByText } = render(<SearchDrop open favs={[]} onSelect={() => {}} />);
    await settle();
    getByText('热门币种');
    getByText('全部币种');
    const rows = rowSymbols(container, '.sym-drop-row');
    expect(rows.slice(0, 6)).toEqual(['BTCUSDT', 'ETHUSDT', 'SOLUSDT', 'BNBUSDT', 'XRPUSDT', 'DOGEUSDT']);
    const rest = rows.slice(6);
    expect(rest).not.toContain('BTCUSDT');
    // jsdom has no layout: the window is the first rows plus the ten beyond the visible count.
    expect(rest.length).toBeLessThan(40);
    expect(rest[0]).toBe('AAA0USDT');
    expect(vi.mocked(subscribeSymbols).mock.lastCall?.[0]).toEqual(rows);
  });

  it('lists favourites under their own heading', async () => {
    serve();
    const { container, getByText } = render(<SearchDrop open favs={['AAA5USDT', 'BTCUSDT']} />);
    await settle();
    getByText('我的自选');
    const rows = rowSymbols(container, '.sym-drop-row');
    expect(rows.slice(0, 2)).toEqual(['AAA5USDT', 'BTCUSDT']);
    expect(rows.slice(2)).toContain('ETHUSDT');
    expect(rows.slice(2)).not.toContain('AAA5USDT');
  });

  it.each([
    ['pepe', ['1000PEPEUSDT'], 1],
    ['usdt', null, 30],
    [' aaa1 ', null, 30],
  ])('matches %j as an upper-case substring, at most 30 rows', async (query, expected, count) => {
    serve([...CATALOGUE, '1000PEPEUSDT']);
    const { container } = render(<SearchDrop open favs={[]} value={query} />);
    await settle();
    const rows = rowSymbols(container, '.sym-drop-row');
    expect(rows).toHaveLength(count);
    if (expected) expect(rows).toEqual(expected);
  });

  it('tells loading, failure (with retry) and no match apart', async () => {
    let fail = true;
    requestMock.mockImplementation(async (path: string) => {
      if (path !== '/symbols') return [];
      if (fail) throw new Error('down');
      return { items: [{ symbol: 'BTCUSDT' }] };
    });
    const { container, getByText } = render(<SearchDrop open favs={[]} value="zzz" />);
    const empty = () => container.querySelector('.sym-empty')?.textContent;
    expect(empty()).toBe('加载中…');
    await settle();
    expect(empty()).toBe('币种暂未更新重试');
    fail = false;
    fireEvent.click(getByText('重试'));
    await settle();
    expect(empty()).toBe('无匹配币种');
    expect(container.querySelector('.sym-drop-foot')?.textContent).toBe('选择币种进入解盘');
  });

  it('toggles a favourite without selecting, selects on a row press, closes on Escape', async () => {
    serve();
    const onSelect = vi.fn();
    const onToggleFav = vi.fn();
    const onClose = vi.fn();
    const { container, getByPlaceholderText } = render(
      <SearchDrop
        open
        mode="fav"
        favs={['ETHUSDT']}
        onSelect={onSelect}
        onToggleFav={onToggleFav}
        onClose={onClose}
      />,
    );
    await settle();
    const first = container.querySelector('.sym-drop-row') as HTMLElement;
    fireEvent.click(first.querySelector('.sym-star') as HTMLElement);
    expect(onToggleFav).toHaveBeenCalledWith('ETHUSDT');
    expect(onSelect).not.toHaveBeenCalled();
    fireEvent.click(first);
    expect(onSelect).toHaveBeenCalledWith('ETHUSDT');
    expect(container.querySelector('.sym-drop-foot')?.textContent).toBe('选择币种加入自选');
    fireEvent.keyDown(getByPlaceholderText('搜索币种，添加到自选'), { key: 'Escape' });
    expect(onClose).toHaveBeenCalled();
  });

  it('withdraws its live prices when closed', async () => {
    serve();
    const { rerender } = render(<SearchDrop open favs={[]} />);
    await settle();
    const owner = vi.mocked(subscribeSymbols).mock.lastCall?.[1];
    rerender(<SearchDrop open={false} favs={[]} />);
    expect(vi.mocked(unsubscribeSymbols).mock.lastCall?.[1]).toBe(owner);
    expect(vi.mocked(unsubscribeSymbols).mock.lastCall?.[0]).toHaveLength(
      vi.mocked(subscribeSymbols).mock.lastCall?.[0].length ?? -1,
    );
  });
});

describe('SymbolPicker', () => {
  async function openMenu(props: Partial<Parameters<typeof SymbolPicker>[0]> = {}) {
    serve();
    const onValueChange = vi.fn();
    const view = render(<SymbolPicker value="" onValueChange={onValueChange} {...props} />);
    fireEvent.click(view.container.querySelector('.sym-picker-trigger') as HTMLElement);
    await settle();
    const input = view.getByPlaceholderText('搜索系统内全部币种') as HTMLInputElement;
    return { ...view, input, onValueChange };
  }

  it('grows by 80 rows as the keyboard moves past the rendered ones, and picks with Enter', async () => {
    const { container, input, onValueChange, getByText } = await openMenu();
    expect(container.querySelectorAll('.sym-picker-row')).toHaveLength(80);
    getByText('300 个系统币种');
    for (let step = 0; step < 80; step += 1) fireEvent.keyDown(input, { key: 'ArrowDown' });
    expect(container.querySelectorAll('.sym-picker-row')).toHaveLength(160);
    expect(container.querySelector('.sym-picker-row.is-active')?.getAttribute('data-index')).toBe('80');
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onValueChange).toHaveBeenCalledWith(CATALOGUE[80]);
    expect(container.querySelector('.sym-picker-panel')).toBeNull();
    // Eighty key presses re-render the list eighty times; jsdom is slow at it on a busy machine.
  }, 30_000);

  it('clamps the focus, ignores keys while composing, and resets on a new query', async () => {
    const { container, input, onValueChange } = await openMenu({ allowEmpty: true });
    fireEvent.keyDown(input, { key: 'ArrowUp' });
    expect(container.querySelector('.sym-picker-row.is-active')?.textContent).toBe('全部市场');
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.keyDown(input, { key: 'ArrowDown', isComposing: true });
    expect(container.querySelector('.sym-picker-row.is-active')?.getAttribute('data-symbol')).toBe('BTCUSDT');
    fireEvent.input(input, { target: { value: 'btc/usdt' } });
    expect(rowSymbols(container, '.sym-picker-row')).toEqual(['BTCUSDT']);
    fireEvent.keyDown(input, { key: 'Enter', isComposing: true });
    expect(onValueChange).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onValueChange).toHaveBeenCalledWith('BTCUSDT');
  });

  it('grows on "继续加载币种" and closes on Escape, returning the focus to the trigger', async () => {
    const { container, input, getByText } = await openMenu();
    fireEvent.click(getByText('继续加载币种'));
    expect(container.querySelectorAll('.sym-picker-row')).toHaveLength(160);
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(container.querySelector('.sym-picker-panel')).toBeNull();
    expect(document.activeElement).toBe(container.querySelector('.sym-picker-trigger'));
  });

  it('dialog form: caller rows with their meta line, match count, close button', async () => {
    const onOpenChange = vi.fn();
    const items = [
      { symbol: 'BTCUSDT', name: 'Bitcoin', meta: '比特币' },
      { symbol: 'ETHUSDT', name: 'Ethereum' },
    ];
    const view = render(<SymbolPickerDialog value="ETHUSDT" items={items} onOpenChange={onOpenChange} />);
    fireEvent.click(view.container.querySelector('.sym-picker-trigger') as HTMLElement);
    expect(onOpenChange).toHaveBeenLastCalledWith(true);
    expect(requestMock).not.toHaveBeenCalled();
    expect(document.body.style.overflow).toBe('hidden');
    view.getByText('比特币');
    fireEvent.input(view.getByPlaceholderText('搜索币种或交易对'), { target: { value: 'bitcoin' } });
    view.getByText('2 个系统币种 · 匹配 1 个');
    fireEvent.click(view.getByLabelText('关闭币种选择'));
    expect(onOpenChange).toHaveBeenLastCalledWith(false);
    expect(document.body.style.overflow).toBe('');
  });
});
