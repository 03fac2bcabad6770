import { tk } from '../core/i18n/translate';
import type { Bot, BotOrder } from './bots-api';
import { SLOTS, SlotKey, edgeValue, forecastTimeframe, isShort } from './bots-logic';

/** The strategy slot an order's `Strategy` text belongs to, or null. */
export function strategyBucket(strategy: string | null | undefined): SlotKey | null {
  const s = (strategy ?? '').toLowerCase();
  if (s.includes('global')) return 'global';
  if (s.includes('smartm') || s.includes('graph')) return 'graph';
  if (s.includes('python') || s.includes('brevantpy') || s.includes('opt')) return 'python';
  if (s.includes('default') || s.includes('chart')) return 'default';
  return null;
}

/** The short label of a slot. */
export function slotLabel(key: SlotKey): string {
  return SLOTS.find((s) => s.key === key)!.label;
}

/** How an order's strategy is shown: "default" reads as the chart strategy, an empty one as unknown. */
export function strategyText(strategy: string | null | undefined): string {
  if (!strategy) return tk('unknown');
  return strategy === 'default' ? tk('Chart') : strategy;
}

/** The edge value of an order for sorting: minus infinity when it has none. */
export function sortEdge(order: Pick<BotOrder, 'Edge'>): number {
  return edgeValue(order.Edge) ?? -Infinity;
}

/** The largest absolute edge over `orders`, 0 when none has one. */
export function largestEdge(orders: readonly Pick<BotOrder, 'Edge'>[]): number {
  return orders.reduce((m, o) => Math.max(m, Math.abs(edgeValue(o.Edge) ?? 0)), 0);
}

/**
 * The width in percent of an order's edge bar: |edge| over `scale`, times `full`, at most `full`.
 * The orders grid draws half bars from the centre (full 50) on a scale of at least 1.
 */
export function edgeBarWidth(order: Pick<BotOrder, 'Edge'>, scale: number, full: number): number {
  const edge = Math.abs(edgeValue(order.Edge) ?? 0);
  if (!(scale > 0)) return 0;
  return Math.min(full, (edge / scale) * full);
}

/** The labels of the other strategy slots with an order in the same direction on the same symbol. */
export function confluenceLabels(order: BotOrder, orders: readonly BotOrder[]): string[] {
  const own = strategyBucket(order.Strategy);
  const symbol = (order.Symbol ?? '').toUpperCase();
  const short = isShort(order);
  const agreeing = new Set<SlotKey>();
  for (const o of orders) {
    const bucket = strategyBucket(o.Strategy);
    if (!bucket || bucket === own) continue;
    if ((o.Symbol ?? '').toUpperCase() === symbol && isShort(o) === short) agreeing.add(bucket);
  }
  return SLOTS.filter((s) => agreeing.has(s.key)).map((s) => s.label);
}

export type OrderSortField =
  | 'Symbol'
  | 'Edge'
  | 'Direction'
  | 'Strategy'
  | 'OrderType'
  | 'Entry'
  | 'SL'
  | 'TP'
  | 'Volume'
  | 'RR'
  | 'PWin'
  | 'CreatedAt';
export interface OrderSort {
  field: OrderSortField;
  /** 1 ascending, -1 descending. */
  order: 1 | -1;
}

/** The grid's first sorts: symbol ascending, then edge, largest first. */
export const DEFAULT_SORTS: readonly OrderSort[] = [
  { field: 'Symbol', order: 1 },
  { field: 'Edge', order: -1 },
];

function sortKey(o: BotOrder, field: OrderSortField): number | string {
  switch (field) {
    case 'Edge':
      return sortEdge(o);
    case 'Direction':
      return isShort(o) ? 'SHORT' : 'LONG';
    case 'Symbol':
    case 'Strategy':
    case 'OrderType':
    case 'CreatedAt':
      return (o[field] ?? '').toString();
    default: {
      const v = o[field];
      return typeof v === 'number' && Number.isFinite(v) ? v : -Infinity;
    }
  }
}

function compare(a: number | string, b: number | string): number {
  if (typeof a === 'number' && typeof b === 'number') return a === b ? 0 : a < b ? -1 : 1;
  return String(a).localeCompare(String(b));
}

/** Orders sorted by each sort in turn; ties keep their order. */
export function sortOrders(orders: readonly BotOrder[], sorts: readonly OrderSort[]): BotOrder[] {
  return [...orders].sort((a, b) => {
    for (const s of sorts) {
      const c = compare(sortKey(a, s.field), sortKey(b, s.field)) * s.order;
      if (c) return c;
    }
    return 0;
  });
}

/**
 * The sorts after a click on a column header: the column comes first, flipped when it was first
 * already (a new column starts ascending, the edge descending); the others follow as they were.
 */
export function clickSort(sorts: readonly OrderSort[], field: OrderSortField): OrderSort[] {
  const rest = sorts.filter((s) => s.field !== field);
  const first = sorts[0]?.field === field ? sorts[0] : undefined;
  const order: 1 | -1 = first ? (first.order === 1 ? -1 : 1) : field === 'Edge' ? -1 : 1;
  return [{ field, order }, ...rest];
}

/** An alert line request of the trading terminal. */
export interface AlertRequest {
  Symbol: string;
  Price: number;
  Direction: string;
}

/** The alert requests of the selected orders that have a symbol and an entry. */
export function alertRequests(selected: readonly BotOrder[]): AlertRequest[] {
  return selected
    .filter((o) => !!o.Symbol?.trim() && typeof o.Entry === 'number' && Number.isFinite(o.Entry))
    .map((o) => ({ Symbol: o.Symbol, Price: o.Entry, Direction: o.Direction ?? '' }));
}

/** The forecast screen's query for a symbol: the timeframe of the bot trading it, H1 when none. */
export function forecastQuery(symbol: string, bots: readonly Bot[]): { symbol: string; timeframe: string } {
  const bot = bots.find((b) => (b.Symbol?.Name ?? '').toUpperCase() === symbol.toUpperCase());
  return { symbol, timeframe: forecastTimeframe(bot?.Timeframe) };
}

/** A trade plan's price ladder, in percent of the span from the lowest to the highest level. */
export interface Ladder {
  sl: number;
  entry: number;
  tp: number;
  /** The band between stop loss and entry. */
  risk: { from: number; width: number };
  /** The band between entry and take profit. */
  reward: { from: number; width: number };
}

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The ladder of an order, or null unless entry, stop loss and take profit are numbers and not all equal. */
export function ladder(order: Pick<BotOrder, 'Entry' | 'SL' | 'TP'>): Ladder | null {
  const { Entry: entry, SL: sl, TP: tp } = order;
  if (!isNum(entry) || !isNum(sl) || !isNum(tp)) return null;
  const low = Math.min(entry, sl, tp);
  const span = Math.max(entry, sl, tp) - low;
  if (span <= 0) return null;
  const at = (v: number) => ((v - low) / span) * 100;
  const band = (a: number, b: number) => ({ from: Math.min(at(a), at(b)), width: Math.abs(at(a) - at(b)) });
  return { sl: at(sl), entry: at(entry), tp: at(tp), risk: band(sl, entry), reward: band(entry, tp) };
}

/** The trade plans of a symbol: its orders, largest edge first. */
export function plansFor(symbol: string, orders: readonly BotOrder[]): BotOrder[] {
  const s = symbol.toUpperCase();
  return orders
    .filter((o) => (o.Symbol ?? '').toUpperCase() === s)
    .sort((a, b) => compare(sortEdge(b), sortEdge(a)));
}

/** The notice after removing orders: its English text, parameters and whether it warns. */
export function removeNotice(removed: number, failed: number) {
  return failed
    ? { text: tk('Removed {n} order(s), {failed} failed'), params: { n: removed, failed }, warn: true }
    : { text: tk('Removed {n} order(s)'), params: { n: removed }, warn: false };
}

/** The notice after creating alert lines. */
export function alertNotice(created: number, failures: number) {
  return failures
    ? {
        text: tk('Alerts created: {created}, failures: {failures}'),
        params: { created, failures },
        warn: true,
      }
    : { text: tk('Alerts created: {created}'), params: { created }, warn: false };
}
