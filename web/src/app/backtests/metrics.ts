/** Figures of a run recomputed from its deals, shown beside the tester's own. */
import { type Deal, dealNet, isClosingDeal, isTradeDeal } from './series';

export interface DerivedMetrics {
  trades: number;
  netProfit: number;
  grossProfit: number;
  grossLoss: number;
  profitFactor: number | null;
  maxDrawdown: number;
  maxDrawdownPct: number;
  recoveryFactor: number | null;
  sharpe: number | null;
  winRate: number | null;
}

/** Closed-trade results: each closing deal's net plus the costs booked when its position opened. */
export function closedTrades(deals: readonly Deal[]): number[] {
  const opening = new Map<number, number>();
  const out: number[] = [];
  for (const d of deals) {
    if (!isTradeDeal(d)) continue;
    const position = typeof d.position === 'number' ? d.position : null;
    if (!isClosingDeal(d)) {
      if (position !== null) opening.set(position, (opening.get(position) ?? 0) + dealNet(d));
      continue;
    }
    let result = dealNet(d);
    if (position !== null && opening.has(position)) {
      result += opening.get(position)!;
      opening.delete(position);
    }
    out.push(result);
  }
  return out;
}

/**
 * Profit factor is gross profit over gross loss; drawdowns follow the balance after each closed
 * trade from the deposit; recovery is net over the largest drawdown; Sharpe is the mean of the
 * per-trade returns on the balance before each trade over their sample standard deviation.
 */
export function derivedMetrics(deals: readonly Deal[], deposit: number): DerivedMetrics {
  const trades = closedTrades(deals);
  let grossProfit = 0;
  let grossLoss = 0;
  let balance = deposit;
  let peak = deposit;
  let maxDrawdown = 0;
  let maxDrawdownPct = 0;
  const returns: number[] = [];
  for (const t of trades) {
    if (t > 0) grossProfit += t;
    else grossLoss += -t;
    if (balance > 0) returns.push(t / balance);
    balance += t;
    peak = Math.max(peak, balance);
    maxDrawdown = Math.max(maxDrawdown, peak - balance);
    if (peak > 0) maxDrawdownPct = Math.max(maxDrawdownPct, ((peak - balance) / peak) * 100);
  }
  const netProfit = grossProfit - grossLoss;
  let sharpe: number | null = null;
  if (returns.length >= 2) {
    const mean = returns.reduce((a, b) => a + b, 0) / returns.length;
    const variance = returns.reduce((a, r) => a + (r - mean) ** 2, 0) / (returns.length - 1);
    sharpe = variance > 0 ? mean / Math.sqrt(variance) : null;
  }
  return {
    trades: trades.length,
    netProfit,
    grossProfit,
    grossLoss: -grossLoss,
    profitFactor: grossLoss > 0 ? grossProfit / grossLoss : null,
    maxDrawdown,
    maxDrawdownPct,
    recoveryFactor: maxDrawdown > 0 ? netProfit / maxDrawdown : null,
    sharpe,
    winRate: trades.length ? trades.filter((t) => t > 0).length / trades.length : null,
  };
}
