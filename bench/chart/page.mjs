// The parts of the chart benchmark that run in the page. Each function is sent as its source text,
// so it uses nothing from this module's scope.
/* global MutationObserver, MessageChannel, location, CanvasRenderingContext2D, queueMicrotask */

// Resolves with the time from the route change to the first frame painted after the coin chart
// shows `key` with bars. The chart writes the key and the bar count on its element in the same
// turn as it hands the bars to the toolkit; a task posted from the next frame's callbacks runs once
// that frame (the toolkit's drawing included) is done.
export const firstDraw = (hash, key, timeoutMs) =>
  new Promise((resolve, reject) => {
    const chart = document.querySelector('[data-coin-chart]');
    if (!chart) throw new Error('no coin chart in the page');
    let done = false;
    const drawn = () => chart.dataset.shownKey === key && Number(chart.dataset.bars) > 0;
    const observer = new MutationObserver(() => {
      if (done || !drawn()) return;
      done = true;
      observer.disconnect();
      clearTimeout(timer);
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve(performance.now() - start);
        channel.port2.postMessage(0);
      });
    });
    const timer = setTimeout(() => {
      observer.disconnect();
      reject(new Error(`${key} not drawn within ${timeoutMs} ms`));
    }, timeoutMs);
    observer.observe(chart, { attributes: true, attributeFilter: ['data-shown-key', 'data-bars'] });
    const start = performance.now();
    location.hash = hash;
  });

// Watches the live candles of the key for the whole run (for our chart's rounds as for the bare
// one's), so that the page handles the same ticks in both; counts them and hands each to the bare
// chart while it is up.
export const watchTicks = async (symbol, interval) => {
  const hook = await window.__qvAutomation.chart();
  const state = { hook, ticks: 0, apply: null, bare: null };
  state.stop = hook.watchLiveCandles(symbol, interval, (bar) => {
    state.ticks += 1;
    state.apply?.(bar);
  });
  window.__chartBench = state;
};

// Records every frame for `ms`: its interval from the previous frame, and its work, the time from
// the frame's start to a task posted from its callbacks (that task runs after the frame's
// callbacks, style, layout and painting). Also the ticks that arrived meanwhile.
export const sampleFrames = (ms) =>
  new Promise((resolve) => {
    const state = window.__chartBench;
    const intervals = [];
    const work = [];
    const channel = new MessageChannel();
    let frameStart = 0;
    let previous = null;
    let end = 0;
    let ticks = 0;
    channel.port1.onmessage = () => work.push(performance.now() - frameStart);
    const step = (now) => {
      if (previous === null) {
        end = now + ms;
        ticks = state.ticks;
      } else intervals.push(now - previous);
      previous = now;
      frameStart = now;
      if (now >= end) {
        // The last frame's work message is still on its way; one frame more or less changes nothing.
        resolve({ intervals, work, ticks: state.ticks - ticks, seconds: ms / 1000 });
        return;
      }
      channel.port2.postMessage(0);
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });

// Our chart's layout: the main pane, the indicator panes (page coordinates) and the price marker's
// width (the default view leaves room for it).
export const chartLayout = () => {
  const box = (element) => {
    const rect = element.getBoundingClientRect();
    return { left: rect.left, top: rect.top, width: rect.width, height: rect.height };
  };
  return {
    main: box(document.querySelector('.coin-chart-main')),
    panes: [...document.querySelectorAll('.coin-chart-pane')].map((pane) => ({
      name: pane.dataset.pane,
      ...box(pane),
    })),
    label: document.querySelector('[data-price-marker]')?.offsetWidth ?? 0,
    background: getComputedStyle(document.body).backgroundColor,
  };
};

// The peer: Lightweight Charts on its own (the app's build of it), one chart for the candles with
// three MA lines and one chart per pane (VOL: volume and two averages; MACD: two lines and the
// histogram; RSI: three lines), at our chart's places and sizes, on the same bars and the same
// visible range. Every tick updates the newest point of every series as it arrives. The indicator
// values are kept up to date per tick with O(1) steps: computing them is not the library's work.
export const mountBare = (layout, rows, range) => {
  const state = window.__chartBench;
  const { createChart, CandlestickSeries, LineSeries, HistogramSeries, ColorType } = state.hook.toolkit;
  const UP = '#2EBD85';
  const DOWN = '#F6465D';
  const LINE = ['#F0B90B', '#9B7BC2', '#5DBDCB'];

  const host = document.createElement('div');
  host.dataset.bareChart = '';
  host.style.cssText = `position:fixed;left:${layout.main.left}px;top:${layout.main.top}px;z-index:5000;background:${layout.background}`;
  document.body.append(host);
  // Drawn as ours is drawn: the toolkit's price scale hidden (ours draws its axis, marker and tags
  // itself, and that is part of its cost), the time axis on the main chart only, the same margins,
  // grid, crosshair and price line.
  const options = (width, height, main) => ({
    width,
    height,
    // The toolkit's default locale is the system's, which may be no language tag at all ("C").
    localization: { locale: 'zh-CN' },
    layout: {
      background: { type: ColorType.Solid, color: 'transparent' },
      fontSize: 11,
      attributionLogo: false,
    },
    timeScale: {
      timeVisible: true,
      visible: main,
      rightOffset: 4,
      fixLeftEdge: true,
      shiftVisibleRangeOnNewBar: false,
      borderColor: '#E8EDF3',
    },
    rightPriceScale: {
      visible: false,
      borderVisible: false,
      scaleMargins: main ? { top: 0.12, bottom: 0.1 } : { top: 0.25, bottom: 0.08 },
    },
    crosshair: { horzLine: { labelVisible: false } },
  });
  const element = (width, height) => {
    const div = document.createElement('div');
    div.style.cssText = `width:${width}px;height:${height}px`;
    host.append(div);
    return div;
  };
  const main = createChart(element(layout.main.width, layout.main.height), {
    ...options(layout.main.width, layout.main.height, true),
  });
  const quiet = {
    lineWidth: 1,
    priceLineVisible: false,
    lastValueVisible: false,
    crosshairMarkerVisible: false,
  };
  const candles = main.addSeries(CandlestickSeries, {
    upColor: UP,
    wickUpColor: UP,
    downColor: DOWN,
    wickDownColor: DOWN,
    borderVisible: false,
    priceLineStyle: 2,
    priceLineColor: '#858E9B',
    lastValueVisible: false,
  });
  const charts = [main];
  const pane = (height) => {
    const chart = createChart(element(layout.main.width, height), options(layout.main.width, height, false));
    charts.push(chart);
    return chart;
  };

  // Indicator outputs by index; `at(i)` computes index i from index i - 1.
  const close = rows.map((row) => row.close);
  const volume = rows.map((row) => row.volume);
  const out = {
    ma: [[], [], []],
    vma: [[], []],
    ema12: [],
    ema26: [],
    dif: [],
    dea: [],
    hist: [],
    gain: [[], [], []],
    loss: [[], [], []],
    rsi: [[], [], []],
  };
  const average = (values, n, i) => {
    if (i < n - 1) return null;
    let sum = 0;
    for (let k = i - n + 1; k <= i; k += 1) sum += values[k];
    return sum / n;
  };
  const ema = (series, n, i, value) => {
    series[i] = i === 0 ? value : series[i - 1] + (2 / (n + 1)) * (value - series[i - 1]);
  };
  const at = (i) => {
    [7, 25, 99].forEach((n, k) => (out.ma[k][i] = average(close, n, i)));
    [5, 10].forEach((n, k) => (out.vma[k][i] = average(volume, n, i)));
    ema(out.ema12, 12, i, close[i]);
    ema(out.ema26, 26, i, close[i]);
    out.dif[i] = out.ema12[i] - out.ema26[i];
    ema(out.dea, 9, i, out.dif[i]);
    out.hist[i] = 2 * (out.dif[i] - out.dea[i]);
    [6, 12, 24].forEach((n, k) => {
      const change = i === 0 ? 0 : close[i] - close[i - 1];
      const previousGain = i === 0 ? 0 : out.gain[k][i - 1];
      const previousLoss = i === 0 ? 0 : out.loss[k][i - 1];
      out.gain[k][i] = (previousGain * (n - 1) + Math.max(0, change)) / n;
      out.loss[k][i] = (previousLoss * (n - 1) + Math.max(0, -change)) / n;
      const loss = out.loss[k][i];
      out.rsi[k][i] = i < n ? null : loss === 0 ? 100 : 100 - 100 / (1 + out.gain[k][i] / loss);
    });
  };
  for (let i = 0; i < rows.length; i += 1) at(i);

  const point = (i, value) => (value === null ? { time: rows[i].time } : { time: rows[i].time, value });
  const colour = (up) => (up ? UP : DOWN);
  const series = [];
  const line = (chart, values, index) => {
    const item = chart.addSeries(LineSeries, { ...quiet, color: LINE[index] });
    series.push({ item, value: (i) => point(i, values[i]) });
  };
  const histogram = (chart, value, up) => {
    const item = chart.addSeries(HistogramSeries, quiet);
    series.push({ item, value: (i) => ({ ...point(i, value(i)), color: colour(up(i)) }) });
  };
  out.ma.forEach((values, k) => line(main, values, k));
  const [volHeight, macdHeight, rsiHeight] = layout.panes.map((box) => box.height);
  const vol = pane(volHeight);
  histogram(
    vol,
    (i) => volume[i],
    (i) => rows[i].close >= rows[i].open,
  );
  out.vma.forEach((values, k) => line(vol, values, k));
  const macd = pane(macdHeight);
  line(macd, out.dif, 0);
  line(macd, out.dea, 1);
  histogram(
    macd,
    (i) => out.hist[i],
    (i) => out.hist[i] >= 0,
  );
  const rsi = pane(rsiHeight);
  out.rsi.forEach((values, k) => line(rsi, values, k));

  candles.setData(rows.map((row) => ({ ...row })));
  for (const { item, value } of series) item.setData(rows.map((_, i) => value(i)));
  for (const chart of charts) chart.timeScale().setVisibleLogicalRange(range);

  state.apply = (bar) => {
    const last = rows.length - 1;
    if (bar.time < rows[last].time) return;
    const i = bar.time === rows[last].time ? last : last + 1;
    rows[i] = {
      time: bar.time,
      open: bar.open,
      high: bar.high,
      low: bar.low,
      close: bar.close,
      volume: bar.volume,
    };
    close[i] = bar.close;
    volume[i] = bar.volume;
    at(i);
    candles.update({ ...rows[i] });
    for (const { item, value } of series) item.update(value(i));
  };
  state.bare = () => {
    state.apply = null;
    for (const chart of charts) chart.remove();
    host.remove();
  };
  return rows.length;
};

export const unmountBare = () => {
  window.__chartBench.bare?.();
  window.__chartBench.bare = null;
};

// Opt-in profile (QV_BENCH_CHART_PROFILE=1): wraps the chart's methods on their prototypes, the
// toolkit's series calls, every frame callback and Preact's render batches, and sums their time.
// Wrapped calls nest (a full redraw contains the series calls), so the sums overlap.
export const startProfile = () => {
  const state = window.__chartBench;
  const { profiled, preactOptions, toolkit } = state.hook;
  const totals = {};
  const restores = [];
  const add = (name, ms) => {
    const total = (totals[name] ??= { ms: 0, calls: 0 });
    total.ms += ms;
    total.calls += 1;
  };
  const wrap = (target, label, name) => {
    const original = target[name];
    if (typeof original !== 'function') return;
    target[name] = function (...args) {
      const start = performance.now();
      try {
        return original.apply(this, args);
      } finally {
        add(`${label}.${name}`, performance.now() - start);
      }
    };
    restores.push(() => (target[name] = original));
  };
  const methods = {
    CoinChartController: ['applyChange', 'recomputeIndicators', 'renderOverlay', 'scheduleOverlay'],
    ChartPanes: ['drawCandles', 'drawIndicators', 'showLast', 'setRows'],
    ChartCandleSource: ['applyLiveCandles', 'applyPriceTick', 'show'],
    LastBarAnimation: ['update'],
  };
  for (const [name, list] of Object.entries(methods))
    for (const method of list) wrap(profiled[name].prototype, name, method);
  for (const method of ['receive', 'applyBatch'])
    wrap(Object.getPrototypeOf(profiled.ticksStream), 'TicksStream', method);
  const probe = toolkit.createChart(document.createElement('div'), { width: 10, height: 10 });
  const series = Object.getPrototypeOf(probe.addSeries(toolkit.LineSeries));
  for (const method of ['setData', 'update', 'applyOptions']) wrap(series, 'series', method);
  probe.remove();
  // Canvas calls by the pane whose canvas receives them; a frame callback's time goes to the pane
  // drawn most in it.
  let drawnIn = new Map();
  const panes = new WeakMap();
  const canvas = CanvasRenderingContext2D.prototype;
  for (const method of [
    'fillRect',
    'fillText',
    'stroke',
    'fill',
    'drawImage',
    'measureText',
    'lineTo',
    'clearRect',
    'beginPath',
    'moveTo',
    'save',
    'restore',
    'setTransform',
    'scale',
    'translate',
    'rect',
    'clip',
  ]) {
    const original = canvas[method];
    canvas[method] = function (...args) {
      let pane = panes.get(this.canvas);
      if (pane === undefined) {
        pane = this.canvas.closest?.('[data-pane]')?.dataset.pane ?? 'bare';
        panes.set(this.canvas, pane);
      }
      drawnIn.set(pane, (drawnIn.get(pane) ?? 0) + 1);
      add(`canvas calls on ${pane}`, 0);
      const start = performance.now();
      try {
        return original.apply(this, args);
      } finally {
        add(`canvas ${method} (all panes)`, performance.now() - start);
      }
    };
    restores.push(() => (canvas[method] = original));
  }
  const frame = window.requestAnimationFrame;
  window.requestAnimationFrame = (callback) =>
    frame.call(window, (time) => {
      const start = performance.now();
      drawnIn = new Map();
      try {
        callback(time);
      } finally {
        const ms = performance.now() - start;
        add('frame callbacks (all)', ms);
        const pane = [...drawnIn].sort((a, b) => b[1] - a[1])[0]?.[0];
        add(
          `frame callback ${pane ? `drawing ${pane}: ` : ''}${String(callback).replace(/\s+/g, ' ').slice(0, 60)}`,
          ms,
        );
      }
    });
  restores.push(() => (window.requestAnimationFrame = frame));
  const debounce = preactOptions.debounceRendering;
  preactOptions.debounceRendering = (callback) =>
    (debounce ?? queueMicrotask)(() => {
      const start = performance.now();
      try {
        callback();
      } finally {
        add('preact render batch', performance.now() - start);
      }
    });
  restores.push(() => (preactOptions.debounceRendering = debounce));
  state.profile = { totals, restores, start: performance.now() };
};

export const stopProfile = () => {
  const { totals, restores, start } = window.__chartBench.profile;
  for (const restore of restores.reverse()) restore();
  return { totals, seconds: (performance.now() - start) / 1000 };
};
