import type { Bot, BotOrder } from './bots-api';
import { SLOTS, SlotKey, edgeValue, isShort } from './bots-logic';
import { strategyBucket } from './order-figures';

export type CellKind = 'long' | 'short' | 'none';

/** One cell of the confluence matrix. */
export interface MatrixCell {
  /** The slot, or null for the consensus cell. */
  slot: SlotKey | null;
  /** Signed edge: negative for short. */
  edge: number;
  count: number;
  kind: CellKind;
  /** "–", or the edge with one decimal and "+" when positive. */
  text: string;
  intensity: number;
  colour: string;
}

/** One active bot's row. */
export interface MatrixRow {
  botId: number;
  symbol: string;
  timeframe: string;
  cells: MatrixCell[];
  consensus: MatrixCell;
}

const MIN_SCALE = 0.0001;
export const NONE_COLOUR = 'rgba(128,128,128,0.10)';

/** The background of a cell: green for long, red for short, deeper with the intensity. */
export function cellColour(kind: CellKind, intensity: number): string {
  if (kind === 'none') return NONE_COLOUR;
  const a = (0.18 + 0.62 * intensity).toFixed(3);
  return kind === 'long' ? `rgba(25, 135, 84, ${a})` : `rgba(220, 53, 69, ${a})`;
}

function cell(slot: SlotKey | null, edge: number, count: number, scale: number): MatrixCell {
  const kind: CellKind = count === 0 || edge === 0 ? 'none' : edge > 0 ? 'long' : 'short';
  const intensity = kind === 'none' ? 0 : Math.min(1, Math.abs(edge) / Math.max(MIN_SCALE, scale));
  const text = kind === 'none' ? '–' : `${edge > 0 ? '+' : ''}${edge.toFixed(1)}`;
  return { slot, edge, count, kind, text, intensity, colour: cellColour(kind, intensity) };
}

interface Best {
  edge: number;
  count: number;
}

/**
 * Per symbol (upper case) and slot: the signed edge of largest magnitude (the earlier order on a
 * tie) and the number of orders.
 */
export function bestEdges(orders: readonly BotOrder[]): Map<string, Map<SlotKey, Best>> {
  const out = new Map<string, Map<SlotKey, Best>>();
  for (const o of orders) {
    const bucket = strategyBucket(o.Strategy);
    if (!bucket) continue;
    const magnitude = Math.abs(edgeValue(o.Edge) ?? 0);
    const signed = isShort(o) ? -magnitude : magnitude;
    const symbol = (o.Symbol ?? '').toUpperCase();
    const slots = out.get(symbol) ?? new Map<SlotKey, Best>();
    out.set(symbol, slots);
    const best = slots.get(bucket);
    if (!best) slots.set(bucket, { edge: signed, count: 1 });
    else {
      best.count += 1;
      if (Math.abs(signed) > Math.abs(best.edge)) best.edge = signed;
    }
  }
  return out;
}

/** One row per active bot with a symbol: a cell per slot in slot order and the consensus. */
export function confluenceMatrix(bots: readonly Bot[], orders: readonly BotOrder[]): MatrixRow[] {
  const best = bestEdges(orders);
  const raw = bots
    .filter((b) => !b.Retired && !!b.Symbol?.Name)
    .map((b) => {
      const slots = best.get(b.Symbol.Name.toUpperCase());
      const values = SLOTS.map((s) => slots?.get(s.key) ?? { edge: 0, count: 0 });
      return {
        bot: b,
        values,
        sum: values.reduce((t, v) => t + v.edge, 0),
        count: values.reduce((t, v) => t + v.count, 0),
      };
    });
  const slotScale = Math.max(0, ...raw.flatMap((r) => r.values.map((v) => Math.abs(v.edge))));
  const sumScale = Math.max(0, ...raw.map((r) => Math.abs(r.sum)));
  return raw.map((r) => ({
    botId: r.bot.Id,
    symbol: r.bot.Symbol.Name,
    timeframe: r.bot.Timeframe,
    cells: r.values.map((v, i) => cell(SLOTS[i].key, v.edge, v.count, slotScale)),
    consensus: cell(null, r.sum, r.count, sumScale),
  }));
}
