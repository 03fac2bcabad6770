import { describe, expect, it } from 'vitest';
import {
  balanceSeries,
  dealNet,
  drawdownSeries,
  equitySeries,
  fanSeries,
  histogramBins,
  magicBreakdown,
  maxDrawdownPct,
  monthIndex,
  monthlyReturns,
  parseTime,
  rebase,
  SeriesPoint,
  walkForwardTimeline,
} from './series';

const pts = (...values: number[]): SeriesPoint[] => values.map((value, time) => ({ time, value }));

describe('parseTime', () => {
  it.each([
    ['2024.03.01 12:30', Date.UTC(2024, 2, 1, 12, 30) / 1000],
    ['2024-03-01T12:30:00', Date.UTC(2024, 2, 1, 12, 30) / 1000],
    ['  2024-03-01 ', Date.UTC(2024, 2, 1) / 1000],
    ['2024.03.01 12:30:45 extra', Date.UTC(2024, 2, 1, 12, 30, 45) / 1000],
  ])('%s', (text, expected) => expect(parseTime(text)).toBe(expected));
  it.each(['01.03.2024', '', 'soon', null, undefined])('%s gives no value', (text) =>
    expect(parseTime(text)).toBeNaN(),
  );
});

describe('series from records', () => {
  it('drops records whose time does not parse, keeps the later of equal times, sorts', () => {
    const samples = [
      { t: '2024.03.02', equity: 110, balance: '100' },
      { t: '01.03.2024', equity: 1, balance: 1 },
      { t: '2024.03.01', equity: '90', balance: 100 },
      { t: '2024-03-02T00:00', equity: 120, balance: 'x' },
    ];
    expect(equitySeries(samples).map((p) => p.value)).toEqual([90, 120]);
    expect(balanceSeries(samples).map((p) => p.value)).toEqual([100, 100]);
  });
});

describe('rebase, drawdown', () => {
  it('rebases on the first non-zero value', () => {
    expect(rebase(pts(0, 50, 75)).map((p) => p.value)).toEqual([0, 100, 150]);
    expect(rebase(pts(0, 0)).map((p) => p.value)).toEqual([0, 0]);
  });
  it('100, 120, 90, 130 has drawdowns 0, 0, -25, 0 and a maximum of 25', () => {
    const curve = pts(100, 120, 90, 130);
    expect(drawdownSeries(curve).map((p) => p.value)).toEqual([0, 0, -25, 0]);
    expect(maxDrawdownPct(curve)).toBe(25);
  });
  it('a curve that never rises above 0 has no drawdown', () => {
    expect(drawdownSeries(pts(0, -5, 0)).map((p) => p.value)).toEqual([0, 0, 0]);
    expect(maxDrawdownPct(pts(0, -5))).toBe(0);
    expect(maxDrawdownPct([])).toBe(0);
  });
});

describe('deals', () => {
  it('nets count missing parts as 0', () => {
    expect(dealNet({ profit: 10, commission: -1, swap: '-0.5', fee: 'n/a' })).toBe(8.5);
  });
  it('month index is year × 12 + month', () => {
    expect(monthIndex(parseTime('2024.03.31 23:59'))).toBe(2024 * 12 + 2);
  });
  it('groups trade deals by magic', () => {
    const rows = magicBreakdown([
      { type: 'BUY', entry: 'IN', magic: 9, commission: -1 },
      { type: 'SELL', entry: 'OUT', magic: 9, profit: 20 },
      { type: 'BALANCE', magic: 0, profit: 1000 },
      { type: 'SELL', entry: 'OUT_BY', magic: 3, profit: -5 },
    ]);
    expect(rows).toEqual([
      { magic: 3, closedTrades: 1, net: -5 },
      { magic: 9, closedTrades: 1, net: 19 },
    ]);
  });
});

describe('monthly returns', () => {
  it('from equity: each month from the previous month end', () => {
    const equity = equitySeries([
      { t: '2024.01.05', equity: 100 },
      { t: '2024.01.31', equity: 110 },
      { t: '2024.02.10', equity: 99 },
      { t: '2025.03.01', equity: 108.9 },
    ]);
    const rows = monthlyReturns(equity, [], 0);
    expect(rows.map((r) => r.year)).toEqual([2024, 2025]);
    expect(rows[0].months[0]).toBeCloseTo(0.1);
    expect(rows[0].months[1]).toBeCloseTo(-0.1);
    expect(rows[0].months[2]).toBeNull();
    expect(rows[0].total).toBeCloseTo(-0.01); // +10 % then −10 %
    expect(rows[1].months[2]).toBeCloseTo(0.1);
  });
  it('one equity sample falls back to the deals; a balance deal makes the deposit count once', () => {
    const deals = [
      { ticket: 2, time: '2024.01.10 10:00', type: 'SELL', entry: 'OUT', profit: 500 },
      { ticket: 1, time: '2024.01.02', type: 'BALANCE', profit: 10000 },
    ];
    const rows = monthlyReturns(equitySeries([{ t: '2024.01.01', equity: 1 }]), deals, 10000);
    expect(rows).toHaveLength(1);
    expect(rows[0].months[0]).toBeCloseTo(0.05);
  });
  it('without a balance deal the running balance starts at the deposit', () => {
    const deals = [
      { ticket: 1, time: '2024.01.10', type: 'BUY', entry: 'OUT', profit: 100 },
      { ticket: 2, time: '2024.02.10', type: 'BUY', entry: 'OUT', profit: -101 },
    ];
    const [row] = monthlyReturns([], deals, 1000);
    expect(row.months[0]).toBeCloseTo(0.1);
    expect(row.months[1]).toBeCloseTo(-0.0918181818);
  });
  it('with no deals the table is empty; a deposit of 0 gives no returns', () => {
    expect(monthlyReturns([], [], 10000)).toEqual([]);
    expect(monthlyReturns([], [{ time: '2024.01.10', type: 'BUY', entry: 'OUT', profit: 5 }], 0)).toEqual([]);
  });
});

describe('Monte Carlo series', () => {
  it('fan points with a repeated or decreasing trade number are skipped; empty series dropped', () => {
    const series = fanSeries({
      x: [0, 1, 1, 3, 2],
      p50: [10, 11, 12, 13, 14],
      p5: [NaN, NaN],
      p95: [1, 2, 3, 4, 5],
    });
    expect(series.map((s) => s.title)).toEqual(['P95', 'P50']);
    expect(series[1].data).toEqual([
      { time: 0, value: 10 },
      { time: 1, value: 11 },
      { time: 3, value: 13 },
    ]);
    expect(series[0]).toMatchObject({ color: '#22c55e', lineWidth: 1, dashed: true });
    expect(series[1]).toMatchObject({ color: '#60a5fa', lineWidth: 2, dashed: false });
  });
  it('labels histogram bins by their edges', () => {
    expect(histogramBins([4, 5, 6], [0, 0.1, 0.2, 0.3]).labels).toEqual(['0–10%', '10–20%', '20–30%']);
    expect(histogramBins([4, 5], [0, 0.1]).labels).toEqual(['0–10%', '1']);
  });
});

describe('walk-forward timeline', () => {
  it('places bars in percent of the whole span', () => {
    const rows = walkForwardTimeline([
      { index: 0, isFrom: '2022-01-01', isTo: '2022-07-01', oosFrom: '2022-07-01', oosTo: '2022-09-01' },
      { index: 1, isFrom: '2022-03-01', isTo: 'bad', oosFrom: '2022-09-01', oosTo: '2022-08-01', error: 'x' },
    ]);
    expect(rows[0].is!.left).toBe(0);
    expect(rows[0].oos!.left + rows[0].oos!.width).toBeCloseTo(100);
    expect(rows[1]).toMatchObject({ is: null, oos: null, failed: true });
  });
  it('gives no bars when nothing parses', () => {
    expect(walkForwardTimeline([{ index: 0, isFrom: 'x' }])).toEqual([
      { index: 0, is: null, oos: null, failed: false },
    ]);
  });
});
