import { describe, expect, it } from 'vitest';
import { runDetailView, testerResultRows } from './run-detail';

describe('run detail view', () => {
  it('3,500 deals show the first 2,000 and count all of them', () => {
    const deals = Array.from({ length: 3500 }, (_, i) => ({
      ticket: i,
      type: 'BUY',
      entry: 'OUT',
      profit: 1,
    }));
    const v = runDetailView({ id: 1, results: { Deals: deals, Deposit: 1000 } });
    expect(v.dealCount).toBe(3500);
    expect(v.deals).toHaveLength(2000);
    expect(v.chart).toEqual([]);
  });
  it('draws equity, balance and drawdown when the run has samples', () => {
    const v = runDetailView({
      id: 1,
      results: {
        Equity: [
          { t: '2024.01.01', equity: 100, balance: 100 },
          { t: '2024.02.01', equity: 80, balance: 90 },
        ],
      },
    });
    expect(v.chart.map((s) => [s.title, s.pane ?? 0])).toEqual([
      ['Equity', 0],
      ['Balance', 0],
      ['Drawdown %', 1],
    ]);
    expect(v.curveMaxDrawdownPct).toBe(20);
    expect(v.chart[2].format!(-20)).toBe('-20.0%');
  });
  it('lists algo columns in order of first appearance, leaving objects out', () => {
    const v = runDetailView({
      id: 1,
      results: { Algo: [{ name: 'a', net: 1, detail: { x: 1 } }, { trades: 2 }] },
    });
    expect(v.algoColumns).toEqual(['name', 'net', 'trades']);
    expect(v.magicRows).toEqual([]);
  });
  it('derives the averages and rates of the result sheet', () => {
    const rows = testerResultRows({
      STAT_TRADES: 30,
      STAT_PROFIT_TRADES: 11,
      STAT_LOSS_TRADES: 19,
      STAT_GROSS_PROFIT: 336.42,
      STAT_GROSS_LOSS: -313.36,
      STAT_BALANCE_DD: 157.26,
      STAT_BALANCEDD_PERCENT: 14,
    });
    const by = Object.fromEntries(rows.map((r) => [r.label, r.value]));
    expect(by['Profit trades']).toBe('11 (36.67%)');
    expect(by['Average profit trade']).toBe((336.42 / 11).toFixed(2));
    expect(by['Average loss trade']).toBe((-313.36 / 19).toFixed(2));
    expect(by['Balance drawdown maximal']).toBe('157.26 (14.00%)');
    expect(by['Initial deposit']).toBe('—');
  });
});
