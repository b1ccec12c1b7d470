import { describe, expect, it } from 'vitest';
import { attachAxisTouch, decideAxisTouch, type AxisTouchDecision } from './axisTouch';

describe('price-axis touch decision', () => {
  it.each<[string, number, number, number, number, AxisTouchDecision]>([
    ['no movement yet', 0, 0, 50, 1, 'wait'],
    ['a small vertical movement', 1, 4, 100, 1, 'wait'],
    ['5 px down at once', 0, 5, 30, 1, 'stretch'],
    ['5 px up, just within the window', 2, -5, 240, 1, 'stretch'],
    ['vertical exactly 1.2 times the horizontal', 5, 6, 100, 1, 'stretch'],
    ['vertical below 1.2 times the horizontal', 5, 5.9, 100, 1, 'wait'],
    ['horizontal above 5 px and above the vertical', 7, 6, 100, 1, 'chart'],
    ['horizontal 5 px, not more than 5', 5, 2, 100, 1, 'wait'],
    ['a clear vertical movement after the window', 0, 20, 241, 1, 'chart'],
    ['a resting finger past the window', 0, 0, 300, 1, 'chart'],
    ['a second finger', 0, 20, 30, 2, 'chart'],
  ])('%s', (_case, dx, dy, elapsed, fingers, decision) => {
    expect(decideAxisTouch(dx, dy, elapsed, fingers)).toBe(decision);
  });
});

// Touch events as the web view sends them (jsdom has no Touch constructor).
function touchEvent(type: string, touches: Array<[number, number, number]>, changed = touches) {
  const list = (items: Array<[number, number, number]>) =>
    items.map(([identifier, clientX, clientY]) => ({ identifier, clientX, clientY }));
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'touches', { value: list(touches) });
  Object.defineProperty(event, 'changedTouches', { value: list(changed) });
  return event;
}

describe('price-axis touch on the pane', () => {
  function setup() {
    const pane = document.createElement('div');
    const chart = document.createElement('canvas');
    pane.append(chart);
    document.body.append(pane);
    let clock = 0;
    const log: string[] = [];
    const chartMoves: number[] = [];
    chart.addEventListener('touchmove', () => chartMoves.push(clock));
    const stop = attachAxisTouch(pane, {
      inGrip: (x) => x >= 736,
      begin: () => (log.push('begin'), true),
      stretch: (dy) => log.push(`stretch ${dy}`),
      end: () => log.push('end'),
      now: () => clock,
    });
    const send = (event: Event, at: number) => {
      clock = at;
      chart.dispatchEvent(event);
      return event;
    };
    return { log, chartMoves, send, stop };
  }

  it('stretches on a quick vertical drag and keeps its moves from the chart', () => {
    const { log, chartMoves, send } = setup();
    send(touchEvent('touchstart', [[1, 780, 300]]), 0);
    send(touchEvent('touchmove', [[1, 781, 302]]), 40);
    const decisive = send(touchEvent('touchmove', [[1, 781, 310]]), 80);
    send(touchEvent('touchmove', [[1, 781, 330]]), 120);
    send(touchEvent('touchend', [], [[1, 781, 330]]), 160);
    expect(log).toEqual(['begin', 'stretch 10', 'stretch 30', 'end']);
    expect(decisive.defaultPrevented).toBe(true);
    expect(chartMoves).toEqual([40]);
  });

  it.each([
    ['a horizontal drag', [[1, 770, 301]] as Array<[number, number, number]>, 80],
    ['a drag that starts after the wait', [[1, 780, 330]] as Array<[number, number, number]>, 400],
  ])('hands %s to the chart', (_case, moved, at) => {
    const { log, chartMoves, send } = setup();
    send(touchEvent('touchstart', [[1, 780, 300]]), 0);
    send(touchEvent('touchmove', moved), at);
    send(touchEvent('touchmove', [[1, 780, 360]]), at + 20);
    expect(log).toEqual([]);
    expect(chartMoves).toEqual([at, at + 20]);
  });

  it('leaves touches outside the axis strip alone and ends a stretch at a second finger', () => {
    const { log, send } = setup();
    send(touchEvent('touchstart', [[1, 500, 300]]), 0);
    send(touchEvent('touchmove', [[1, 500, 340]]), 50);
    expect(log).toEqual([]);
    send(touchEvent('touchstart', [[2, 780, 300]]), 100);
    send(touchEvent('touchmove', [[2, 780, 310]]), 150);
    send(
      touchEvent(
        'touchstart',
        [
          [2, 780, 310],
          [3, 600, 200],
        ],
        [[3, 600, 200]],
      ),
      170,
    );
    send(
      touchEvent('touchmove', [
        [2, 780, 330],
        [3, 600, 220],
      ]),
      190,
    );
    expect(log).toEqual(['begin', 'stretch 10', 'end']);
  });
});
