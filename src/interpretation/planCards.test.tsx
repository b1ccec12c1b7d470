import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../core/deferred.testutil';
import { formatPrice } from '../market/symbols/symbolRules';
import { CopyTextButton } from './CopyTextButton';
import { CurrentPlanCard } from './CurrentPlanCard';
import { ExecutionPlanCard } from './ExecutionPlanCard';
import { LONGEST_TIMER, nextTickDelay } from './planDeadlines';
import { PlanCard } from './PlanCard';

const START = Date.parse('2025-03-01T08:00:00Z');
const text = () => document.body.textContent ?? '';

function waitingPlan(validSeconds: number, scope: string) {
  return {
    action: 'wait',
    action_label: '等待',
    expiry_scope: scope,
    valid_until: new Date(START + validSeconds * 1000).toISOString(),
    preferred_side: 'long',
    scenarios: [{ side: 'long', entry: 105, stop: 99, targets: [{ price: 120, rr: 2 }] }],
  };
}

describe('deadline ticking', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(START);
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it.each([
    [[START - 5, START + 10], START, 11],
    [[START + 10, START + 20], START + 10, 11],
    [[START - 5], START, null],
    [[START + LONGEST_TIMER * 3], START, LONGEST_TIMER],
  ])('next tick for %j at %d', (deadlines, now, delay) => {
    expect(nextTickDelay(deadlines, now)).toBe(delay);
  });

  it.each([
    ['entry', '入场条件已到期'],
    ['review', '需要重新复核'],
  ])('turns a waiting plan (%s scope) over at its deadline, by itself', async (scope, label) => {
    const onReanalyze = vi.fn();
    render(
      <ExecutionPlanCard
        plan={waitingPlan(30, scope)}
        symbol="BTCUSDT"
        school="缠论"
        referencePrice={100}
        canReanalyze
        onReanalyze={onReanalyze}
      />,
    );
    expect(text()).toContain('等待确认');
    expect(text()).toContain('等待突破追多');
    await act(() => void vi.advanceTimersByTime(30_000));
    expect(text()).toContain('等待确认');
    await act(() => void vi.advanceTimersByTime(1));
    expect(text()).toContain(label);
    expect(text()).toContain('原计划截止');
    fireEvent.click(screen.getByText('重新解盘'));
    expect(onReanalyze).toHaveBeenCalledTimes(1);
  });

  it('reads the clock again when the window shows, past a deadline beyond the longest timer', async () => {
    const far = (LONGEST_TIMER + 60_000) / 1000;
    render(
      <PlanCard plan={{ ...waitingPlan(far, 'entry'), direction: '做多', entry: 105 }} symbol="BTCUSDT" />,
    );
    expect(text()).toContain('等待确认');
    vi.setSystemTime(START + far * 1000 + 5);
    await act(() => void document.dispatchEvent(new Event('visibilitychange')));
    expect(text()).toContain('入场条件已到期');
  });
});

describe('CopyTextButton', () => {
  let writeText: ReturnType<typeof vi.fn>;
  let execCommand: ReturnType<typeof vi.fn>;
  const toasts: unknown[] = [];
  const onToast = (event: Event) => toasts.push((event as CustomEvent).detail);

  beforeEach(() => {
    toasts.length = 0;
    writeText = vi.fn(() => Promise.resolve());
    execCommand = vi.fn(() => false);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    Object.defineProperty(document, 'execCommand', { value: execCommand, configurable: true });
    window.addEventListener('qv:toast', onToast);
  });
  afterEach(() => {
    cleanup();
    window.removeEventListener('qv:toast', onToast);
  });

  const press = async (button: HTMLElement) => {
    await act(async () => {
      fireEvent.click(button);
      await Promise.resolve();
    });
  };

  it('copies the exact value of a price through the clipboard', async () => {
    render(
      <ExecutionPlanCard
        plan={{ scenarios: [{ side: 'long', entry: 1.5e-7, stop: '1e-7', targets: [] }] }}
        symbol="PEPEUSDT"
        school="缠论"
      />,
    );
    await press(screen.getByRole('button', { name: '复制入场参考' }));
    expect(writeText).toHaveBeenCalledWith('0.00000015');
    expect(toasts).toEqual(['已复制']);
  });

  it('falls back to the copy command, restoring focus and selection', async () => {
    writeText.mockRejectedValue(new Error('refused'));
    execCommand.mockImplementation(() => {
      expect((document.activeElement as HTMLTextAreaElement).value).toBe('1 – 2');
      return true;
    });
    render(
      <>
        <input aria-label="别处" defaultValue="abc" />
        <CopyTextButton text="1 – 2" label="复制入场参考" />
      </>,
    );
    const other = screen.getByLabelText('别处') as HTMLInputElement;
    other.focus();
    await press(screen.getByRole('button', { name: '复制入场参考' }));
    expect(execCommand).toHaveBeenCalledWith('copy');
    expect(document.activeElement).toBe(other);
    expect(document.querySelector('textarea')).toBeNull();
    expect(toasts).toEqual(['已复制']);
  });

  it('opens the manual dialog with the text selected when both fail, and gives focus back', async () => {
    writeText.mockRejectedValue(new Error('refused'));
    render(<CopyTextButton getText={() => 'RI Duda · 方案'} label="复制完整方案" />);
    const button = screen.getByRole('button', { name: '复制完整方案' });
    await press(button);
    const field = screen.getByLabelText('待复制内容') as HTMLTextAreaElement;
    expect(screen.getByRole('dialog', { name: '手动复制' }).textContent).toContain('请选择文本后复制。');
    expect(field.value).toBe('RI Duda · 方案');
    expect(document.activeElement).toBe(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, field.value.length]);
    expect(toasts).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: '关闭复制窗口' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it('abandons a copy when its text changes, and is disabled without a text', async () => {
    const pending = deferred<undefined>();
    writeText.mockReturnValue(pending.promise);
    const view = render(<CopyTextButton text="1" />);
    await press(screen.getByRole('button', { name: '复制' }));
    view.rerender(<CopyTextButton text="2" />);
    await act(async () => {
      pending.reject(new Error('refused'));
      await pending.promise.catch(() => {});
    });
    expect(execCommand).not.toHaveBeenCalled();
    expect(screen.queryByRole('dialog')).toBeNull();
    view.rerender(<CopyTextButton />);
    expect((screen.getByRole('button', { name: '复制' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('plan cards', () => {
  afterEach(cleanup);

  it('labels execution scenarios by their entry against the reference price', () => {
    render(
      <ExecutionPlanCard
        plan={{
          bias: '看多',
          preferred_side: 'short',
          scenarios: [
            { side: 'long', entry: 105, stop: 99, targets: [{ price: 120, rr: 2.5 }] },
            { side: 'short', entry: 95, stop: 101, targets: [{ price: 80 }] },
          ],
          input: { forming_bars: 1 },
        }}
        symbol="BTCUSDT"
        school="缠论"
        referencePrice={100}
        compact
      />,
    );
    expect(text()).toContain('跌破追空方案');
    expect(text()).toContain('当前主方案');
    expect(text()).not.toContain('突破追多方案');
    expect(text()).toContain('净 RR —');
    expect(text()).toContain('最新K线未收盘，触价不代表确认。');
    expect(text()).toContain('净RR含估算费用。');
    fireEvent.click(screen.getByText(/查看备选方案/));
    expect(text()).toContain('突破追多方案');
    expect(text()).toContain('突破追多触发');
    expect(text()).toContain('净 RR 2.5');
  });

  it('shows an uneconomic branch as a structure observation', () => {
    render(
      <CurrentPlanCard
        plan={{
          school: '缠论',
          preferred_side: 'long',
          branches: { long: { direction: '做多', entry: 100, stop_loss: 99, tp1: 100.1 } },
        }}
        symbol="BTCUSDT"
        referencePrice={100}
      />,
    );
    expect(text()).toContain('做多结构观察');
    expect(text()).toContain('观察价位 100');
    expect(text()).toContain('已提供目标的净收益小于止损风险');
    expect(screen.queryByRole('button', { name: '复制止损' })).toBeNull();
  });

  it('shows a tradable reference plan with its periods, rows and pending action', () => {
    render(
      <PlanCard
        plan={{
          label: '回踩多',
          direction: '做多',
          entry_zone: [95, 96],
          stop_loss: 90,
          targets: [{ zone_low: 110, zone_high: 112, rr: 3 }],
          timeframes: ['4h', '1h'],
          trigger: '1小时收阳',
        }}
        symbol="BTCUSDT"
        referencePrice={100}
      />,
    );
    expect(text()).toContain('4小时背景 / 1小时确认');
    expect(text()).toContain('等待回踩做多');
    expect(text()).toContain('回踩做多触发');
    expect(text()).toContain('1小时收阳');
    const price = (value: number) => formatPrice(value, 'BTCUSDT');
    expect(screen.getByRole('button', { name: '复制入场参考' }).textContent).toBe(
      `${price(95)} – ${price(96)}`,
    );
    expect(screen.getByRole('button', { name: '复制目标1' }).textContent).toBe(`${price(110)}–${price(112)}`);
    expect(text()).toContain('RR 3');
  });
});
