/** The dashboard's live book of open positions and its timing rules, free of Angular. */
import { amountNumber } from './trading-rules';
import type { Amount } from './trading-types';

/** An open position or pending order as the hub sends it. */
export interface LivePosition {
  Ticket: string | number;
  AccountId?: number;
  Account?: number | string;
  AccountName?: string;
  Kind?: string;
  Symbol: string;
  Type: number;
  Role?: number | string;
  Lots: Amount;
  OpenTime?: string;
  OpenPrice: Amount;
  StopLoss?: Amount;
  TakeProfit?: Amount;
  MarketPrice?: Amount;
  Swap?: Amount;
  Profit: Amount;
  Comment?: string;
  [field: string]: unknown;
}

export const HUB_OPEN_SET = 6;
export const HUB_POSITION_OPENED = 3;
export const HUB_POSITION_CHANGED = 4;
export const HUB_POSITION_REMOVED = 5;
export const HUB_ACCOUNT_STATE = 14;

/** Values kept per symbol for its trend line. */
export const TREND_LENGTH = 20;
/** Delays of the refreshes a position change schedules. */
export const TOTALS_REFRESH_MS = 600;
export const GAUGE_REFRESH_MS = 1000;

export type BookUpdate =
  | { kind: 'replace'; rows: LivePosition[] }
  | { kind: 'merge'; row: LivePosition }
  | { kind: 'remove'; ticket: string };

/** The open positions by ticket, with a short profit history per symbol. */
export class PositionBook {
  private readonly rows = new Map<string, LivePosition>();
  private readonly trends = new Map<string, number[]>();

  /** Applies updates in order; true when any row changed. */
  apply(updates: readonly BookUpdate[]): boolean {
    let changed = false;
    for (const u of updates) {
      if (u.kind === 'replace') {
        this.rows.clear();
        for (const r of u.rows) this.rows.set(String(r.Ticket), r);
        for (const r of u.rows) this.record(r);
        changed = true;
      } else if (u.kind === 'merge') {
        const key = String(u.row.Ticket);
        const merged = { ...(this.rows.get(key) ?? {}), ...u.row } as LivePosition;
        this.rows.set(key, merged);
        this.record(merged);
        changed = true;
      } else if (this.rows.delete(u.ticket)) changed = true;
    }
    return changed;
  }

  list(): LivePosition[] {
    return [...this.rows.values()];
  }

  trend(symbol: string): readonly number[] {
    return this.trends.get(symbol) ?? [];
  }

  private record(r: LivePosition): void {
    const values = this.trends.get(r.Symbol) ?? [];
    values.push(amountNumber(r.Profit));
    if (values.length > TREND_LENGTH) values.splice(0, values.length - TREND_LENGTH);
    this.trends.set(r.Symbol, values);
  }
}

/** A hub frame as a book update; null for frames the book does not take. */
export function bookUpdate(type: number, payload: unknown): BookUpdate | null {
  if (type === HUB_OPEN_SET)
    return Array.isArray(payload) ? { kind: 'replace', rows: payload as LivePosition[] } : null;
  if (type === HUB_POSITION_OPENED || type === HUB_POSITION_CHANGED)
    return payload && typeof payload === 'object' && 'Ticket' in payload
      ? { kind: 'merge', row: payload as LivePosition }
      : null;
  if (type === HUB_POSITION_REMOVED) {
    const ticket =
      payload && typeof payload === 'object' && 'Ticket' in payload
        ? (payload as { Ticket: unknown }).Ticket
        : payload;
    return ticket === null || ticket === undefined || ticket === ''
      ? null
      : { kind: 'remove', ticket: String(ticket) };
  }
  return null;
}

/** Collects updates and hands them over once per animation frame. */
export class FrameBatcher<T> {
  private queue: T[] = [];
  private scheduled = false;
  constructor(
    private readonly flush: (items: T[]) => void,
    private readonly nextFrame: (cb: () => void) => void,
  ) {}

  push(item: T): void {
    this.queue.push(item);
    if (this.scheduled) return;
    this.scheduled = true;
    this.nextFrame(() => {
      this.scheduled = false;
      const items = this.queue;
      this.queue = [];
      this.flush(items);
    });
  }
}

/** Runs `work` after a delay, once however often it is asked for meanwhile. */
export class DelayedOnce {
  private timer: unknown = null;
  constructor(
    private readonly work: () => void,
    private readonly delayMs: number,
    private readonly schedule: (cb: () => void, ms: number) => unknown = (cb, ms) => setTimeout(cb, ms),
  ) {}

  request(): void {
    if (this.timer !== null) return;
    this.timer = this.schedule(() => {
      this.timer = null;
      this.work();
    }, this.delayMs);
  }

  get pending(): boolean {
    return this.timer !== null;
  }
}

export interface ExposureRow {
  account: string;
  symbol: string;
  count: number;
  netLots: number;
  netProfit: number;
}

/** One row per account and symbol: count, buy lots minus sell lots, P&L; by account, then symbol. */
export function exposureTable(rows: readonly LivePosition[]): ExposureRow[] {
  const by = new Map<string, ExposureRow>();
  for (const r of rows) {
    if (r.Kind === 'PendingOrder') continue;
    const account = String(r.AccountName ?? r.Account ?? '');
    const key = `${account}\u0000${r.Symbol}`;
    const row = by.get(key) ?? { account, symbol: r.Symbol, count: 0, netLots: 0, netProfit: 0 };
    const lots = amountNumber(r.Lots);
    row.count++;
    row.netLots = Math.round((row.netLots + (Number(r.Type) === 0 ? lots : -lots)) * 1e4) / 1e4;
    row.netProfit =
      Math.round((row.netProfit + amountNumber(r.Profit) + amountNumber(r.Swap ?? 0)) * 100) / 100;
    by.set(key, row);
  }
  return [...by.values()].sort(
    (a, b) => a.account.localeCompare(b.account) || a.symbol.localeCompare(b.symbol),
  );
}

/** Sums of winning and losing open positions as a percentage of the accounts' balance. */
export function exposureGauge(
  rows: readonly LivePosition[],
  balance: number,
): { gainers: number; losers: number } {
  let gain = 0,
    loss = 0;
  for (const r of rows) {
    if (r.Kind === 'PendingOrder') continue;
    const p = amountNumber(r.Profit) + amountNumber(r.Swap ?? 0);
    if (p > 0) gain += p;
    else loss += p;
  }
  const pct = (v: number) => (balance > 0 ? Math.round((v / balance) * 1000) / 10 : 0);
  return { gainers: pct(gain), losers: pct(loss) };
}

export function gaugeTitle(prefix: string, value: number): string {
  return `${prefix}${value.toFixed(1)}%`;
}

/** SVG polyline points for a trend of values in a `width` × `height` box. */
export function sparkPoints(values: readonly number[], width: number, height: number): string {
  if (values.length < 2) return '';
  const min = Math.min(...values);
  const max = Math.max(...values);
  const span = max - min || 1;
  return values
    .map((v, i) => {
      const x = (i / (values.length - 1)) * width;
      const y = height - ((v - min) / span) * height;
      return `${x.toFixed(1)},${y.toFixed(1)}`;
    })
    .join(' ');
}
