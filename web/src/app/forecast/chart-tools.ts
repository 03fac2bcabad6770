import { tk } from '../core/i18n/translate';
import type { Bar, Instrument, RecommendedOrder, Tick } from './forecast-api';
import { TIMEFRAME_ORDER } from './forecast-math';

/** The Fibonacci tool's two points. */
export interface FiboPoints {
  time1: number;
  price1: number;
  time2: number;
  price2: number;
}

/** One recommended trade plan drawn as a take-profit and a stop-loss box. */
export interface OrderBox {
  id: string;
  startTime: number;
  endTime: number;
  entry: number;
  sl: number;
  tp: number;
  isBuy: boolean;
  label: string;
  tpColor: string;
  slColor: string;
}

/** A horizontal line on the candle scale; with an action id it carries an edit button. */
export interface PriceLine {
  price: number;
  color: string;
  title: string;
  lineStyle?: 'solid' | 'dashed' | 'dotted';
  lineWidth?: 1 | 2 | 3;
  actionId?: string;
  actionTitle?: string;
}

/** The bar under the pointer (or the last bar), as the legend shows it. */
export interface HoverSummary {
  time: number;
  open: number;
  high: number;
  low: number;
  close: number;
  volume: number;
  change: number | null;
  changePct: number | null;
}

/** Timeframe buttons in their fixed order, and the other offered ones for the drop-down. */
export function splitTimeframes(offered: readonly string[]): { buttons: string[]; others: string[] } {
  const order: readonly string[] = TIMEFRAME_ORDER;
  return {
    buttons: order.filter((t) => offered.includes(t)),
    others: offered.filter((t) => !order.includes(t)),
  };
}

/** Instruments whose name or description holds the text (any case), at most `max` of them. */
export function filterInstruments(list: readonly Instrument[], text: string, max: number): Instrument[] {
  const needle = text.trim().toLowerCase();
  const out: Instrument[] = [];
  for (const i of list) {
    if (out.length >= max) break;
    if (i.name.toLowerCase().includes(needle) || (i.description ?? '').toLowerCase().includes(needle))
      out.push(i);
  }
  return out;
}

/** The search box's results: exact name first, then name prefixes, names holding the text, the rest. */
export function searchInstruments(list: readonly Instrument[], text: string, max = 30): Instrument[] {
  const needle = text.trim().toLowerCase();
  if (!needle) return [];
  const rank = (i: Instrument) => {
    const name = i.name.toLowerCase();
    return name === needle ? 0 : name.startsWith(needle) ? 1 : name.includes(needle) ? 2 : 3;
  };
  // Array.prototype.sort is stable, so equal ranks keep the list's order.
  return filterInstruments(list, needle, max).sort((a, b) => rank(a) - rank(b));
}

/** The screen's last price: the tick's last, else the bid/ask mid, else the last close. */
export function lastPriceOf(tick: Partial<Tick> | null, bars: readonly Bar[]): number | null {
  if (tick?.last) return tick.last;
  if (tick && Number.isFinite(tick.bid) && Number.isFinite(tick.ask) && tick.bid && tick.ask)
    return (tick.bid + tick.ask) / 2;
  return bars.at(-1)?.close ?? null;
}

/** Ask − bid when both are quoted. */
export function spreadOf(tick: Partial<Tick> | null): number | null {
  return tick?.bid && tick?.ask ? tick.ask - tick.bid : null;
}

/** The smallest step between neighbouring bars (seconds); 60 when there are fewer than two bars. */
export function smallestInterval(bars: readonly { time: number }[]): number {
  let best = Infinity;
  for (let i = 1; i < bars.length; i++) {
    const d = bars[i].time - bars[i - 1].time;
    if (d > 0 && d < best) best = d;
  }
  return Number.isFinite(best) ? best : 60;
}

/** Where the Fibonacci tool starts: the last bar's UTC day range, or 20 bars back on longer bars. */
export function defaultFibo(bars: readonly Bar[]): FiboPoints | null {
  const last = bars.at(-1);
  if (!last) return null;
  const day = Math.floor(last.time / 86400);
  let high = -Infinity;
  let low = Infinity;
  let first = last.time;
  for (let i = bars.length - 1; i >= 0 && Math.floor(bars[i].time / 86400) === day; i--) {
    high = Math.max(high, bars[i].high);
    low = Math.min(low, bars[i].low);
    first = bars[i].time;
  }
  if (first >= last.time) first = bars[Math.max(0, bars.length - 1 - 20)].time;
  if (!(high > low)) return null;
  return { time1: first, price1: high, time2: last.time, price2: low };
}

export const FIBO_PERCENTS = [-15, 0, 30, 38.2, 50, 61.8, 70, 100, 115, 200, 300] as const;

/** The tool's levels with their labels; 38.2 % and 61.8 % carry no price. */
export function fiboLevels(p: FiboPoints, digits: number): { price: number; label: string }[] {
  return FIBO_PERCENTS.map((pct) => {
    const price = p.price2 + ((p.price1 - p.price2) * pct) / 100;
    const name = pct === 0 ? '0' : `${pct}%`;
    const label = pct === 38.2 || pct === 61.8 ? name : `${name} ${price.toFixed(digits)}`;
    return { price, label };
  });
}

function isBuyRecommendation(r: RecommendedOrder): boolean {
  return /^buy/i.test(r.OrderType ?? '') || /long/i.test(r.Direction ?? '');
}

/** A recommendation's box id: its `Id`, else its symbol and place in the list. */
export function recommendationId(r: RecommendedOrder, index: number): string {
  return r.Id != null && r.Id !== '' ? String(r.Id) : `${r.Symbol}-${index}`;
}

/** Boxes for the recommendations with a finite entry, stop loss and take profit, and their entry markers. */
export function orderBoxes(
  recommendations: readonly RecommendedOrder[],
  bars: readonly Bar[],
): { boxes: OrderBox[]; markers: PriceLine[] } {
  if (!bars.length) return { boxes: [], markers: [] };
  const last = bars[bars.length - 1].time;
  const start = bars[Math.max(0, bars.length - 1 - 60)].time;
  const step = bars.length > 1 ? last - bars[bars.length - 2].time : 0;
  const boxes: OrderBox[] = [];
  const markers: PriceLine[] = [];
  recommendations.forEach((r, i) => {
    if (![r.Entry, r.SL, r.TP].every((v) => typeof v === 'number' && Number.isFinite(v))) return;
    const isBuy = isBuyRecommendation(r);
    const id = recommendationId(r, i);
    boxes.push({
      id,
      startTime: start,
      endTime: last + 20 * step,
      entry: r.Entry,
      sl: r.SL,
      tp: r.TP,
      isBuy,
      label: [r.Volume, r.OrderType, r.Strategy, r.Edge]
        .filter((v) => v !== undefined && v !== null && String(v) !== '')
        .join(' '),
      tpColor: '#3b82f6',
      slColor: '#ef4444',
    });
    markers.push({
      price: r.Entry,
      color: isBuy ? '#22c55e' : '#ef4444',
      title: r.OrderType ?? '',
      actionId: `rec:${id}`,
      actionTitle: tk('Create KuCoin order from this recommendation'),
    });
  });
  return { boxes, markers };
}

/** The legend's bar: the hovered one, or the last; change against the previous close. */
export function hoverSummary(bars: readonly Bar[], index: number): HoverSummary | null {
  const i = index >= 0 && index < bars.length ? index : bars.length - 1;
  const b = bars[i];
  if (!b) return null;
  const prev = i > 0 ? bars[i - 1].close : null;
  const change = prev !== null ? b.close - prev : null;
  return {
    time: b.time,
    open: b.open,
    high: b.high,
    low: b.low,
    close: b.close,
    volume: b.tick_volume,
    change,
    changePct: change !== null && prev ? (change / prev) * 100 : null,
  };
}

/** The legend's name for an analysis overlay: step paths by their method, the CI lines as one band. */
export function legendName(name: string): string {
  if (name.startsWith('CI ')) return 'CI band';
  return name.replace(/ step\d+$/, '');
}

/** Legend entries, each name once, in the order first met. */
export function legendItems(
  overlays: readonly { name: string; color: string }[],
): { name: string; color: string }[] {
  const seen = new Map<string, string>();
  for (const o of overlays) {
    const n = legendName(o.name);
    if (!seen.has(n)) seen.set(n, o.color);
  }
  return [...seen.entries()].map(([name, color]) => ({ name, color }));
}

/** A signed percentage with two decimals: "+1.25%", "-0.40%". */
export function signedPct(value: number | null): string {
  if (value === null || !Number.isFinite(value)) return '';
  return `${value > 0 ? '+' : ''}${value.toFixed(2)}%`;
}

/**
 * A point's time on the bar grid: inside the loaded bars the nearer neighbouring bar time (the
 * earlier on a tie), beyond either end a whole number of the smallest interval away from it.
 */
export function snapTime(bars: readonly { time: number }[], interval: number, time: number): number {
  const n = bars.length;
  if (!n) return time;
  const first = bars[0].time;
  const last = bars[n - 1].time;
  if (time <= first) return first - Math.round((first - time) / interval) * interval;
  if (time >= last) return last + Math.round((time - last) / interval) * interval;
  let lo = 0;
  let hi = n - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (bars[mid].time <= time) lo = mid;
    else hi = mid;
  }
  return time - bars[lo].time <= bars[hi].time - time ? bars[lo].time : bars[hi].time;
}

/** An overlay's points on the bar grid, sorted, the later of two points on one time winning. */
export function snapPoints(
  bars: readonly { time: number }[],
  points: readonly { time: number; value: number }[],
): { time: number; value: number }[] {
  const interval = smallestInterval(bars);
  const byTime = new Map<number, number>();
  for (const p of points)
    if (Number.isFinite(p.value) && Number.isFinite(p.time))
      byTime.set(snapTime(bars, interval, p.time), p.value);
  return [...byTime.entries()].sort((a, b) => a[0] - b[0]).map(([time, value]) => ({ time, value }));
}

/** A time's logical bar index: between bars by linear interpolation, beyond them by the interval. */
export function logicalOfTime(
  bars: readonly { time: number }[],
  interval: number,
  time: number,
): number | null {
  const n = bars.length;
  if (!n || !Number.isFinite(time)) return null;
  if (time <= bars[0].time) return (time - bars[0].time) / interval;
  if (time >= bars[n - 1].time) return n - 1 + (time - bars[n - 1].time) / interval;
  let lo = 0;
  let hi = n - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (bars[mid].time <= time) lo = mid;
    else hi = mid;
  }
  return lo + (time - bars[lo].time) / (bars[hi].time - bars[lo].time);
}

/** The time at a logical bar index, the inverse of `logicalOfTime`. */
export function timeOfLogical(
  bars: readonly { time: number }[],
  interval: number,
  logical: number,
): number | null {
  const n = bars.length;
  if (!n) return null;
  if (logical <= 0) return bars[0].time + logical * interval;
  if (logical >= n - 1) return bars[n - 1].time + (logical - (n - 1)) * interval;
  const i = Math.floor(logical);
  return bars[i].time + (logical - i) * (bars[i + 1].time - bars[i].time);
}
