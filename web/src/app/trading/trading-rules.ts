/** The trading screens' rules, free of Angular: classes, roles, texts, metrics and export. */
import { divideHalfEven, toUnits, unitsToText } from '../spending/spending-money';
import { tk } from '../core/i18n/translate';
import type { Amount, ClosedPosition, Deal } from './trading-types';

export type AssetClass = 'metal' | 'crypto' | 'energy' | 'index' | 'fx' | 'other';

const METALS = ['XAU', 'XAG', 'XPT', 'XPD', 'GOLD', 'SILVER'];
const CRYPTO = ['BTC', 'ETH', 'XRP', 'SOL', 'ADA', 'DOGE', 'LTC', 'BNB'];
const ENERGY = ['OIL', 'BRENT', 'WTI', 'NGAS', 'XNG', 'XTI', 'XBR'];
const INDICES = ['US30', 'US500', 'NAS', 'SPX', 'DAX', 'DJI', 'NDX', 'FTSE', 'NIKKEI', 'JP225', 'GER'];

/** The asset class of a symbol, checked in this order. */
export function assetClass(symbol: string | null | undefined): AssetClass {
  const s = (symbol ?? '').toUpperCase();
  if (METALS.some((m) => s.startsWith(m))) return 'metal';
  if (CRYPTO.some((c) => s.includes(c)) || /USDT([._].*)?$/.test(s)) return 'crypto';
  if (ENERGY.some((e) => s.includes(e))) return 'energy';
  if (INDICES.some((i) => s.includes(i))) return 'index';
  if (/^[A-Z]{6}([._].*)?$/.test(s)) return 'fx';
  return 'other';
}

/** The icon of each asset class. */
export const ASSET_CLASS_ICONS: Readonly<Record<AssetClass, string>> = {
  metal: 'cilDiamond',
  crypto: 'cilBitcoin',
  energy: 'cilDrop',
  index: 'cilChartLine',
  fx: 'cilDollar',
  other: 'cilTags',
};

const ROLE_NAMES: Readonly<Record<number, string>> = {
  0: 'RegularTrail',
  3: 'PendingLimit',
  4: 'PendingStop',
  7: 'RealPendingLimit',
  8: 'RealPendingStop',
  9: 'PendingSmartOrder',
  10: 'RegularSmartOrder',
  11: 'PendingPriceAlert',
};
const PENDING_ROLES = new Set([3, 4, 7, 8, 11]);

export function roleName(role: number | string | null | undefined): string {
  if (typeof role === 'string' && !/^\d+$/.test(role)) return role;
  const n = Number(role ?? 0);
  return ROLE_NAMES[n] ?? String(n);
}

export interface OpenPositionLike {
  Role?: number | string | null;
  Kind?: string | null;
}

export function isPending(p: OpenPositionLike): boolean {
  return p.Kind === 'PendingOrder' || PENDING_ROLES.has(Number(p.Role));
}
export function isPriceAlert(p: OpenPositionLike): boolean {
  return Number(p.Role) === 11;
}
/** Investments (roles 5 and 6) are held on purpose and are never closed from here. */
export function canClose(p: OpenPositionLike): boolean {
  const r = p.Role;
  return !(r === 5 || r === 6 || r === '5' || r === '6' || r === 'LongInvestment' || r === 'ShortInvestment');
}

function two(n: number): string {
  return String(n).padStart(2, '0');
}

/** Local wall-clock time as the engine reads it: "yyyy-MM-ddTHH:mm:ss", no zone. */
export function wallClock(d: Date): string {
  return (
    `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}` +
    `T${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`
  );
}

export interface SignalPosition {
  Symbol: string;
  Type: number;
  OpenPrice: Amount;
  StopLoss?: Amount;
  TakeProfit?: Amount;
  Lots: Amount;
}

/** The text sent to the AI signal check. */
export function signalText(p: SignalPosition, now: Date): string {
  const t =
    `${now.getUTCFullYear()}-${two(now.getUTCMonth() + 1)}-${two(now.getUTCDate())}` +
    `T${two(now.getUTCHours())}:${two(now.getUTCMinutes())}`;
  return JSON.stringify({
    s: p.Symbol,
    t,
    d: Number(p.Type) === 0 ? 'B' : 'S',
    e: amountNumber(p.OpenPrice),
    sl: amountNumber(p.StopLoss ?? null),
    tp: amountNumber(p.TakeProfit ?? null),
    v: amountNumber(p.Lots),
    eq: 0,
  });
}

/** The exchange's futures symbols in the names the signal check knows. */
export function mapExchangeSymbol(symbol: string): string {
  if (symbol === 'XBTUSDTM') return 'BTCUSDT';
  if (symbol === 'XBTUSDM') return 'BTCUSD';
  return symbol.endsWith('M') ? symbol.slice(0, -1) : symbol;
}

const DEAL_TYPES = ['BUY', 'SELL', 'BALANCE', 'CREDIT', 'CHARGE', 'CORRECTION', 'BONUS', 'COMMISSION'];
export function dealTypeName(type: number): string {
  return DEAL_TYPES[type] ?? `TYPE ${type}`;
}
const ENTRIES = ['in', 'out', 'in/out', 'out by'];
export function dealEntryName(entry: number | null | undefined): string {
  return entry === null || entry === undefined ? '' : (ENTRIES[entry] ?? String(entry));
}

const TWO_DIGIT_SYMBOLS = ['JPY', 'BTC', 'ETH', 'US30', 'US500', 'NAS', 'DAX', 'SPX'];
export function priceDigits(symbol: string, price: number): number {
  const s = symbol.toUpperCase();
  return TWO_DIGIT_SYMBOLS.some((x) => s.includes(x)) || price > 500 ? 2 : 5;
}
export function formatPrice(symbol: string, price: Amount): string {
  if (price === null || price === '') return '';
  const n = amountNumber(price);
  return n.toFixed(priceDigits(symbol, n));
}

/** A duration in seconds as "45s", "3m 20s", "2h 5m", "3d 4h". */
export function formatDuration(totalSeconds: number): string {
  const s = Math.max(0, Math.floor(totalSeconds));
  if (s < 60) return `${s}s`;
  if (s < 3600) return s % 60 ? `${Math.floor(s / 60)}m ${s % 60}s` : `${Math.floor(s / 60)}m`;
  if (s < 86400) return `${Math.floor(s / 3600)}h ${Math.floor((s % 3600) / 60)}m`;
  return `${Math.floor(s / 86400)}d ${Math.floor((s % 86400) / 3600)}h`;
}

function wallSeconds(t: string): number {
  return Date.parse(`${t.slice(0, 19)}Z`) / 1000;
}
export function positionSeconds(p: Pick<ClosedPosition, 'OpenTime' | 'CloseTime'>): number {
  const d = wallSeconds(p.CloseTime) - wallSeconds(p.OpenTime);
  return Number.isFinite(d) ? d : 0;
}

export function units(v: Amount | undefined): bigint {
  return toUnits(v ?? null) ?? 0n;
}
export function amountNumber(v: Amount | undefined): number {
  return Number(units(v)) / 10000;
}
/** Net of a trade: profit + commission + swap + fee. */
export function netUnits(p: Pick<ClosedPosition, 'Profit' | 'Commission' | 'Swap' | 'Fee'>): bigint {
  return units(p.Profit) + units(p.Commission) + units(p.Swap) + units(p.Fee);
}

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

export type PeriodKey = 'today' | 'week' | 'month' | 'months3' | 'year' | 'all' | 'custom';
export const PERIODS: readonly { key: PeriodKey; label: string; file: string }[] = [
  { key: 'today', label: tk('Today'), file: 'Today' },
  { key: 'week', label: tk('1 Week'), file: '1Week' },
  { key: 'month', label: tk('1 Month'), file: '1Month' },
  { key: 'months3', label: tk('3 Months'), file: '3Months' },
  { key: 'year', label: tk('1 Year'), file: '1Year' },
  { key: 'all', label: tk('All'), file: 'All' },
  { key: 'custom', label: tk('Custom'), file: 'Custom' },
];

function startOfDay(d: Date): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}
/** The same day `months` months before, clamped to the month's last day. */
export function monthsBefore(d: Date, months: number): Date {
  const first = new Date(d.getFullYear(), d.getMonth() - months, 1);
  const last = new Date(first.getFullYear(), first.getMonth() + 1, 0).getDate();
  return new Date(first.getFullYear(), first.getMonth(), Math.min(d.getDate(), last));
}

export interface Range {
  from?: string;
  to?: string;
}

/** The query range of a period; custom runs from its start day to the day after its end day. */
export function periodRange(key: PeriodKey, now: Date, custom?: { start: Date; end: Date }): Range {
  const today = startOfDay(now);
  switch (key) {
    case 'today':
      return { from: wallClock(today) };
    case 'week':
      return { from: wallClock(new Date(today.getFullYear(), today.getMonth(), today.getDate() - 7)) };
    case 'month':
      return { from: wallClock(monthsBefore(today, 1)) };
    case 'months3':
      return { from: wallClock(monthsBefore(today, 3)) };
    case 'year':
      return { from: wallClock(monthsBefore(today, 12)) };
    case 'all':
      return {};
    case 'custom': {
      const start = startOfDay(custom?.start ?? monthsBefore(today, 1));
      const end = startOfDay(custom?.end ?? today);
      return {
        from: wallClock(start),
        to: wallClock(new Date(end.getFullYear(), end.getMonth(), end.getDate() + 1)),
      };
    }
  }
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

export const POSITION_COLUMNS = [
  'PositionId',
  'Account',
  'Broker',
  'Symbol',
  'Type',
  'Lots',
  'OpenTime',
  'OpenPrice',
  'CloseTime',
  'ClosePrice',
  'Duration',
  'Profit',
  'Commission',
  'Swap',
  'Fee',
  'NetProfit',
  'CloseReason',
  'Magic',
  'Comment',
] as const;
export const DEAL_COLUMNS = [
  'Time',
  'DealId',
  'Account',
  'Broker',
  'Symbol',
  'Type',
  'Entry',
  'Lots',
  'Price',
  'Profit',
  'Commission',
  'Swap',
  'Fee',
  'Reason',
  'PositionId',
  'OrderId',
  'Magic',
  'Comment',
] as const;

export type Cell = string | number;

function amountCell(v: Amount | undefined): Cell {
  return v === null || v === undefined || v === '' ? '' : amountNumber(v);
}

export function positionCells(p: ClosedPosition): Cell[] {
  return [
    p.PositionId,
    p.Account,
    p.Broker,
    p.Symbol,
    dealTypeName(Number(p.Type)),
    amountCell(p.Lots),
    p.OpenTime,
    amountCell(p.OpenPrice),
    p.CloseTime,
    amountCell(p.ClosePrice),
    formatDuration(positionSeconds(p)),
    amountCell(p.Profit),
    amountCell(p.Commission),
    amountCell(p.Swap),
    amountCell(p.Fee),
    Number(unitsToText(netUnits(p), 4)),
    p.CloseReason,
    p.Magic,
    p.Comment,
  ];
}

export function dealCells(d: Deal): Cell[] {
  return [
    d.Time,
    d.DealId,
    d.Account,
    d.Broker,
    d.Symbol,
    dealTypeName(Number(d.Type)),
    dealEntryName(d.Entry),
    amountCell(d.Lots),
    amountCell(d.Price),
    amountCell(d.Profit),
    amountCell(d.Commission),
    amountCell(d.Swap),
    amountCell(d.Fee),
    d.Reason,
    d.PositionId,
    d.OrderId,
    d.Magic,
    d.Comment,
  ];
}

function csvCell(c: Cell): string {
  return typeof c === 'number' ? String(c) : `"${c.replace(/"/g, '""')}"`;
}

/** CSV with quoted texts and CRLF line ends; the header row is quoted as well. */
export function toCsv(header: readonly string[], rows: readonly Cell[][]): string {
  return [header, ...rows].map((r) => r.map(csvCell).join(',')).join('\r\n') + '\r\n';
}

export function exportName(
  view: 'Positions' | 'Deals',
  period: PeriodKey,
  now: Date,
  ext: 'csv' | 'xlsx',
): string {
  const file = PERIODS.find((p) => p.key === period)?.file ?? period;
  const date = `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
  return `${view}_History_${file}_${date}.${ext}`;
}

/** How many instruments the statistics chart shows. */
export const INSTRUMENT_COUNT = 18;

/** The first instruments as bars of their net profit. */
export function profitBars(
  rows: readonly { Symbol: string; Profit: Amount }[],
): { name: string; value: number }[] {
  return rows.slice(0, INSTRUMENT_COUNT).map((r) => ({ name: r.Symbol, value: amountNumber(r.Profit) }));
}

/** The bar tooltip: the value, "$ / " and the instrument. */
export function symbolTooltip(value: number, symbol: string): string {
  return `${value.toFixed(2)}$ / ${symbol}`;
}
