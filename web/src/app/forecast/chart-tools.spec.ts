import { describe, expect, it } from 'vitest';
import {
  defaultFibo,
  fiboLevels,
  hoverSummary,
  lastPriceOf,
  legendItems,
  logicalOfTime,
  orderBoxes,
  searchInstruments,
  signedPct,
  snapPoints,
  snapTime,
  splitTimeframes,
  spreadOf,
  timeOfLogical,
} from './chart-tools';
import { draggedFibo } from './fibo-drag';
import { fiboHit } from './chart-primitives';
import type { Bar, RecommendedOrder } from './forecast-api';

const bar = (time: number, close: number, extra: Partial<Bar> = {}): Bar => ({
  time,
  open: close,
  high: close + 1,
  low: close - 1,
  close,
  tick_volume: 10,
  ...extra,
});
const hourly = (from: number, count: number, price = 100) =>
  Array.from({ length: count }, (_, i) => bar(from + i * 3600, price + i));
const DAY = 86400 * 19724; // 2024-01-01 00:00 UTC

describe('symbol search', () => {
  const list = [
    { name: 'XAUUSD.m', description: 'Gold mini', timeframes: [] },
    { name: 'EURUSD', description: 'Euro', timeframes: [] },
    { name: 'USDJPY', description: 'Dollar yen', timeframes: [] },
    { name: 'XAUUSD', description: 'Gold', timeframes: [] },
    { name: 'GOLDFUT', description: 'usd gold future', timeframes: [] },
  ];
  it.each([
    ['xauusd', ['XAUUSD', 'XAUUSD.m']],
    ['usd', ['USDJPY', 'XAUUSD.m', 'EURUSD', 'XAUUSD', 'GOLDFUT']],
    ['gold', ['GOLDFUT', 'XAUUSD.m', 'XAUUSD']],
    ['  ', []],
  ])('"%s" ranks exact, prefix, containing, then description matches', (text, names) => {
    expect(searchInstruments(list, text).map((i) => i.name)).toEqual(names);
  });
  it('cuts the list before ranking', () => {
    expect(searchInstruments(list, 'usd', 2).map((i) => i.name)).toEqual(['XAUUSD.m', 'EURUSD']);
  });
});

describe('timeframes', () => {
  it('puts the known ones in order on buttons and the rest in the drop-down', () => {
    expect(splitTimeframes(['H4', 'M2', 'M1', 'D1', 'H12'])).toEqual({
      buttons: ['M1', 'H4', 'D1'],
      others: ['M2', 'H12'],
    });
  });
});

describe('last price and spread', () => {
  const bars = hourly(DAY, 3);
  it.each([
    [{ last: 5, bid: 1, ask: 2 }, 5],
    [{ last: 0, bid: 1, ask: 2 }, 1.5],
    [{ last: 0, bid: 0, ask: 2 }, 102],
    [null, 102],
  ])('%j gives %d', (tick, price) => {
    expect(lastPriceOf(tick, bars)).toBe(price);
  });
  it('is ask − bid only when both are quoted', () => {
    expect(spreadOf({ bid: 1.1, ask: 1.25 })).toBeCloseTo(0.15);
    expect(spreadOf({ bid: 0, ask: 1.25 })).toBeNull();
  });
});

describe('Fibonacci tool', () => {
  it('spans the last UTC day of intraday bars from its first bar, high to low', () => {
    const bars = [...hourly(DAY - 7200, 2, 500), ...hourly(DAY, 5, 100)];
    expect(defaultFibo(bars)).toEqual({ time1: DAY, price1: 105, time2: DAY + 4 * 3600, price2: 99 });
  });
  it('starts 20 bars back when the last bar opens its day', () => {
    const bars = hourly(DAY - 30 * 3600, 31);
    const last = bars.at(-1)!;
    expect(last.time).toBe(DAY);
    expect(defaultFibo(bars)).toEqual({
      time1: bars[bars.length - 21].time,
      price1: last.high,
      time2: last.time,
      price2: last.low,
    });
  });
  it('draws nothing on a flat bar', () => {
    expect(defaultFibo([bar(DAY, 5, { high: 5, low: 5 })])).toBeNull();
  });
  it('labels the levels, without a price on 38.2 % and 61.8 %', () => {
    const levels = fiboLevels({ time1: 0, price1: 200, time2: 1, price2: 100 }, 2);
    expect(levels.map((l) => l.label)).toEqual([
      '-15% 85.00',
      '0 100.00',
      '30% 130.00',
      '38.2%',
      '50% 150.00',
      '61.8%',
      '70% 170.00',
      '100% 200.00',
      '115% 215.00',
      '200% 300.00',
      '300% 400.00',
    ]);
  });
  it('grabs a handle, a level or the diagonal, within their distances', () => {
    const g = { x1: 100, y1: 100, x2: 300, y2: 300, levels: [{ y: 200, label: '50%' }] };
    expect(fiboHit(g, 105, 104)).toBe('point1');
    expect(fiboHit(g, 296, 300)).toBe('point2');
    expect(fiboHit(g, 150, 203)).toBe('move');
    expect(fiboHit(g, 250, 253)).toBe('move');
    expect(fiboHit(g, 310, 190)).toBeNull();
    expect(fiboHit(null, 0, 0)).toBeNull();
  });
});

describe('recommended order boxes', () => {
  const bars = hourly(DAY, 100);
  const rec = (r: Partial<RecommendedOrder>): RecommendedOrder => ({
    Symbol: 'XAUUSD',
    Entry: 100,
    SL: 105,
    TP: 90,
    ...r,
  });
  it('spans 60 bars back to 20 intervals ahead and reads the side', () => {
    const { boxes, markers } = orderBoxes(
      [
        rec({ Id: 7, OrderType: 'SELL_LIMIT', Strategy: 'trend', Volume: 0.1, Edge: '' }),
        rec({ Direction: 'Long', SL: 95, TP: 110 }),
        rec({ Entry: NaN }),
      ],
      bars,
    );
    expect(boxes.map((b) => [b.id, b.isBuy, b.label])).toEqual([
      ['7', false, '0.1 SELL_LIMIT trend'],
      ['XAUUSD-1', true, ''],
    ]);
    expect(boxes[0].startTime).toBe(bars[39].time);
    expect(boxes[0].endTime).toBe(bars[99].time + 20 * 3600);
    expect(markers.map((m) => m.color)).toEqual(['#ef4444', '#22c55e']);
  });
  it('builds nothing without bars', () => {
    expect(orderBoxes([rec({})], [])).toEqual({ boxes: [], markers: [] });
  });
});

describe('legend', () => {
  const bars = [bar(1, 100), bar(2, 102, { tick_volume: 7 })];
  it('reports the hovered bar, else the last, with its change', () => {
    expect(hoverSummary(bars, 0)?.change).toBeNull();
    const last = hoverSummary(bars, -1)!;
    expect([last.close, last.volume, last.change]).toEqual([102, 7, 2]);
    expect(signedPct(last.changePct)).toBe('+2.00%');
    expect(signedPct(-0.4)).toBe('-0.40%');
  });
  it('names each overlay once: step paths by method, the CI lines as a band', () => {
    expect(
      legendItems([
        { name: 'Forecast', color: 'a' },
        { name: 'CI Lower', color: 'b' },
        { name: 'CI Upper', color: 'b' },
        { name: 'theta step0', color: 'c' },
        { name: 'theta step1', color: 'c' },
      ]),
    ).toEqual([
      { name: 'Forecast', color: 'a' },
      { name: 'CI band', color: 'b' },
      { name: 'theta', color: 'c' },
    ]);
  });
});

describe('overlay points on the bar grid', () => {
  const bars = [{ time: 100 }, { time: 160 }, { time: 400 }];
  it.each([
    [130, 100],
    [131, 160],
    [350, 400],
    [250, 160],
    [90, 100],
    [20, 40],
    [425, 400],
    [435, 460],
  ])('%d sits at %d', (time, snapped) => {
    expect(snapTime(bars, 60, time)).toBe(snapped);
  });
  it('sorts the points and lets the later of two on one bar win', () => {
    expect(
      snapPoints(bars, [
        { time: 400, value: 3 },
        { time: 101, value: 1 },
        { time: 99, value: 2 },
        { time: 160, value: NaN },
      ]),
    ).toEqual([
      { time: 100, value: 2 },
      { time: 400, value: 3 },
    ]);
  });
});

describe('time and logical index', () => {
  const bars = [{ time: 100 }, { time: 160 }, { time: 400 }];
  it.each([
    [100, 0],
    [130, 0.5],
    [280, 1.5],
    [520, 4],
    [40, -1],
  ])('%d is at index %d and back', (time, logical) => {
    expect(logicalOfTime(bars, 60, time)).toBeCloseTo(logical);
    expect(timeOfLogical(bars, 60, logical)).toBeCloseTo(time);
  });
});

describe('dragging the Fibonacci tool', () => {
  const p = { time1: 10, price1: 200, time2: 20, price2: 100 };
  it('moves one point, or both by the drag', () => {
    expect(draggedFibo(p, 'point2', { time: 20, price: 100 }, { time: 30, price: 90 })).toEqual({
      ...p,
      time2: 30,
      price2: 90,
    });
    expect(draggedFibo(p, 'move', { time: 15, price: 150 }, { time: 18, price: 160 })).toEqual({
      time1: 13,
      price1: 210,
      time2: 23,
      price2: 110,
    });
  });
});
