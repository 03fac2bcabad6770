/** The trading screens' rules, free of Angular: classes, roles, texts, metrics and export. */
import { toUnits } from '../spending/spending-money';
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

/** The engine's wall-clock times ("yyyy-MM-ddTHH:mm:ss") as the grids show them. */
export function wallTime(time: string): string {
  return time.replace('T', ' ');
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

/** Numbers the requests of a screen so that an answer to an older one is dropped. */
export class LatestRequest {
  private current = 0;
  /** A new request's number; every earlier one is stale from now on. */
  next(): number {
    return ++this.current;
  }
  isCurrent(n: number): boolean {
    return n === this.current;
  }
}
