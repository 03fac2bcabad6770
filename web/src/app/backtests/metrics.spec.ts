import { describe, expect, it } from 'vitest';
import { closedTrades, derivedMetrics } from './metrics';
import { Deal } from './series';

// Four round trips with opening commissions, from a deposit of 10,000.
const deals: Deal[] = [
  { ticket: 1, time: '2022.01.01', type: 'BALANCE', profit: 10000 },
  { ticket: 2, type: 'BUY', entry: 'IN', commission: -2, position: 2 },
  { ticket: 3, type: 'SELL', entry: 'OUT', profit: 202, position: 2 },
  { ticket: 4, type: 'SELL', entry: 'IN', commission: -2, position: 4 },
  { ticket: 5, type: 'BUY', entry: 'OUT', profit: -298, position: 4 },
  { ticket: 6, type: 'BUY', entry: 'IN', commission: -2, position: 6 },
  { ticket: 7, type: 'SELL', entry: 'OUT', profit: 712.5, swap: -0.5, position: 6 },
  { ticket: 8, type: 'BUY', entry: 'IN', commission: -2, position: 8 },
  { ticket: 9, type: 'SELL', entry: 'OUT', profit: -198, position: 8 },
];

describe('figures from deals', () => {
  it('pairs opening costs with their trade', () => {
    expect(closedTrades(deals)).toEqual([200, -300, 710, -200]);
  });
  it('match the figures worked out by hand', () => {
    const m = derivedMetrics(deals, 10000);
    // Gross profit 200 + 710 = 910, gross loss 300 + 200 = 500.
    expect(m.profitFactor).toBeCloseTo(910 / 500, 12);
    expect(m.netProfit).toBeCloseTo(410, 12);
    // Balances 10200, 9900, 10610, 10410: the deepest fall is 300 from the 10,200 peak.
    expect(m.maxDrawdown).toBeCloseTo(300, 12);
    expect(m.maxDrawdownPct).toBeCloseTo((300 / 10200) * 100, 12);
    expect(m.recoveryFactor).toBeCloseTo(410 / 300, 12);
    const r = [200 / 10000, -300 / 10200, 710 / 9900, -200 / 10610];
    const mean = (r[0] + r[1] + r[2] + r[3]) / 4;
    const sd = Math.sqrt(r.map((x) => (x - mean) ** 2).reduce((a, b) => a + b) / 3);
    expect(m.sharpe).toBeCloseTo(mean / sd, 12);
    expect(m.winRate).toBe(0.5);
  });
  it('has no ratios without losses or variance', () => {
    const m = derivedMetrics([{ type: 'SELL', entry: 'OUT', profit: 5 }], 100);
    expect(m).toMatchObject({ profitFactor: null, recoveryFactor: null, sharpe: null, trades: 1 });
  });
});
