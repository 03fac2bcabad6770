/** The deals history's client filters and the metrics line over the filtered trades. */
import { divideHalfEven, unitsToText } from '../spending/spending-money';
import { units } from './trading-rules';
import type { Amount, ClosedPosition } from './trading-types';

function ratioText(a: bigint, b: bigint): string {
  return unitsToText(divideHalfEven(a * 10000n, b), 2);
}
function percentText(part: number, whole: number): string {
  return whole ? unitsToText(divideHalfEven(BigInt(part) * 1000000n, BigInt(whole)), 2) : '0.00';
}

export interface DealMetrics {
  totalTrades: number;
  netProfit: string;
  grossProfit: string;
  grossLoss: string;
  profitFactor: string;
  winning: number;
  losing: number;
  breakEven: number;
  winRate: string;
  averageWin: string;
  averageLoss: string;
  payoffRatio: string;
  averageProfit: string;
  totalLots: string;
  commission: string;
  swap: string;
  fee: string;
  longCount: number;
  shortCount: number;
  longWinRate: string;
  shortWinRate: string;
  bestTrade: { symbol: string; net: string } | null;
}

const PLAIN_DECIMAL = /^(-?)(\d{1,15})(?:\.(\d{0,4}))?$/;

/**
 * Ten-thousandths as an integer-valued number: exact while the figures stay below 2^53 units,
 * which the metrics check before they trust the fast sums. Other forms take the exact parser.
 */
function fastUnits(v: Amount | undefined): number {
  if (typeof v === 'string') {
    const m = PLAIN_DECIMAL.exec(v);
    if (m) {
      const n = Number(m[2]) * 10000 + (m[3] ? Number(m[3].padEnd(4, '0')) : 0);
      return m[1] ? -n : n;
    }
  }
  return Number(units(v));
}

interface Sums {
  net: number;
  gross: number;
  loss: number;
  lots: number;
  commission: number;
  swap: number;
  fee: number;
  winning: number;
  losing: number;
  longs: number;
  shorts: number;
  longWins: number;
  shortWins: number;
  best: { symbol: string; net: number } | null;
}

function sums(positions: readonly ClosedPosition[]): Sums {
  const s: Sums = {
    net: 0,
    gross: 0,
    loss: 0,
    lots: 0,
    commission: 0,
    swap: 0,
    fee: 0,
    winning: 0,
    losing: 0,
    longs: 0,
    shorts: 0,
    longWins: 0,
    shortWins: 0,
    best: null,
  };
  for (const p of positions) {
    const c = fastUnits(p.Commission);
    const sw = fastUnits(p.Swap);
    const f = fastUnits(p.Fee);
    const n = fastUnits(p.Profit) + c + sw + f;
    s.net += n;
    s.commission += c;
    s.swap += sw;
    s.fee += f;
    s.lots += fastUnits(p.Lots);
    const win = n > 0;
    if (win) {
      s.gross += n;
      s.winning++;
    } else if (n < 0) {
      s.loss -= n;
      s.losing++;
    }
    if (Number(p.Type) === 0) {
      s.longs++;
      if (win) s.longWins++;
    } else {
      s.shorts++;
      if (win) s.shortWins++;
    }
    if (!s.best || n > s.best.net) s.best = { symbol: p.Symbol, net: n };
  }
  return s;
}

/** The metrics line over closed trades; every sum is exact. */
export function dealMetrics(positions: readonly ClosedPosition[]): DealMetrics {
  const s = sums(positions);
  const exact = [s.net, s.gross, s.loss, s.lots, s.commission, s.swap, s.fee].every(Number.isSafeInteger);
  // Past 2^53 units a number sum could round; such books are summed again with big integers.
  const big = exact ? null : bigSums(positions);
  const net = big ? big.net : BigInt(s.net);
  const gross = big ? big.gross : BigInt(s.gross);
  const loss = big ? big.loss : BigInt(s.loss);
  const total = positions.length;
  const avgWin = s.winning ? divideHalfEven(gross, BigInt(s.winning)) : 0n;
  const avgLoss = s.losing ? divideHalfEven(loss, BigInt(s.losing)) : 0n;
  return {
    totalTrades: total,
    netProfit: unitsToText(net, 2),
    grossProfit: unitsToText(gross, 2),
    grossLoss: unitsToText(loss, 2),
    profitFactor: loss > 0n ? ratioText(gross, loss) : gross > 0n ? '∞' : '0.00',
    winning: s.winning,
    losing: s.losing,
    breakEven: total - s.winning - s.losing,
    winRate: percentText(s.winning, total),
    averageWin: unitsToText(avgWin, 2),
    averageLoss: unitsToText(avgLoss, 2),
    payoffRatio: avgLoss > 0n ? ratioText(avgWin, avgLoss) : avgWin > 0n ? '99.99' : '0.00',
    averageProfit: unitsToText(total ? divideHalfEven(net, BigInt(total)) : 0n, 2),
    totalLots: unitsToText(big ? big.lots : BigInt(s.lots), 2),
    commission: unitsToText(big ? big.commission : BigInt(s.commission), 2),
    swap: unitsToText(big ? big.swap : BigInt(s.swap), 2),
    fee: unitsToText(big ? big.fee : BigInt(s.fee), 2),
    longCount: s.longs,
    shortCount: s.shorts,
    longWinRate: percentText(s.longWins, s.longs),
    shortWinRate: percentText(s.shortWins, s.shorts),
    bestTrade: s.best ? { symbol: s.best.symbol, net: unitsToText(BigInt(s.best.net), 2) } : null,
  };
}

function bigSums(positions: readonly ClosedPosition[]) {
  const out = { net: 0n, gross: 0n, loss: 0n, lots: 0n, commission: 0n, swap: 0n, fee: 0n };
  for (const p of positions) {
    const c = units(p.Commission),
      sw = units(p.Swap),
      f = units(p.Fee);
    const n = units(p.Profit) + c + sw + f;
    out.net += n;
    out.commission += c;
    out.swap += sw;
    out.fee += f;
    out.lots += units(p.Lots);
    if (n > 0n) out.gross += n;
    else if (n < 0n) out.loss -= n;
  }
  return out;
}

export interface DealFilters {
  direction: 'all' | 'buy' | 'sell';
  outcome: 'all' | 'win' | 'loss';
  account: string;
  symbol: string;
}
export const NO_FILTERS: DealFilters = { direction: 'all', outcome: 'all', account: '', symbol: '' };

export function filterRows<
  T extends Pick<ClosedPosition, 'Type' | 'Account' | 'Symbol' | 'Profit' | 'Commission' | 'Swap' | 'Fee'>,
>(rows: readonly T[], f: DealFilters): T[] {
  const symbol = f.symbol.trim().toUpperCase();
  return rows.filter((r) => {
    if (f.direction === 'buy' && Number(r.Type) !== 0) return false;
    if (f.direction === 'sell' && Number(r.Type) !== 1) return false;
    if (f.account && r.Account !== f.account) return false;
    if (symbol && !r.Symbol.toUpperCase().includes(symbol)) return false;
    if (f.outcome !== 'all') {
      const n = fastUnits(r.Profit) + fastUnits(r.Commission) + fastUnits(r.Swap) + fastUnits(r.Fee);
      if (f.outcome === 'win' ? n <= 0 : n >= 0) return false;
    }
    return true;
  });
}
