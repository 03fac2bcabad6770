/** Series computations of the backtest screens: pure functions over what the engine stores. */

export interface SeriesPoint {
  time: number;
  value: number;
}

export interface EquitySample {
  t?: string;
  equity?: number | string;
  balance?: number | string;
}

export interface Deal {
  ticket?: number;
  time?: string;
  type?: string;
  entry?: string;
  symbol?: string;
  volume?: number;
  price?: number;
  profit?: number | string;
  commission?: number | string;
  swap?: number | string;
  fee?: number | string;
  magic?: number;
  position?: number;
  comment?: string;
}

export interface MonthlyRow {
  year: number;
  months: (number | null)[];
  total: number;
}

export type SeriesKind = 'line' | 'area' | 'histogram';

export interface ChartSeries {
  title: string;
  color: string;
  kind?: SeriesKind;
  lineWidth?: number;
  dashed?: boolean;
  pane?: number;
  format?: (value: number) => string;
  data: SeriesPoint[];
}

const DATE_TIME = /^(\d{4})[-.](\d{2})[-.](\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?)?/;

/** Whole UTC seconds of a "2024.03.01 12:30" / "2024-03-01T12:30:00" text; NaN when it does not match. */
export function parseTime(text: string | null | undefined): number {
  const m = DATE_TIME.exec((text ?? '').trim());
  if (!m) return NaN;
  const [, y, mo, d, h, mi, s] = m;
  return Date.UTC(+y, +mo - 1, +d, +(h ?? 0), +(mi ?? 0), +(s ?? 0)) / 1000;
}

/** A number or a numeric text; anything else is NaN. */
export function toNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return NaN;
}

/** Skips records without a finite time or value; the later of two equal times wins; sorted by time. */
export function buildSeries<T>(
  records: readonly T[],
  timeOf: (r: T) => number,
  valueOf: (r: T) => number,
): SeriesPoint[] {
  const byTime = new Map<number, number>();
  for (const r of records) {
    const time = timeOf(r);
    const value = valueOf(r);
    if (Number.isFinite(time) && Number.isFinite(value)) byTime.set(time, value);
  }
  return [...byTime.entries()].sort((a, b) => a[0] - b[0]).map(([time, value]) => ({ time, value }));
}

export const equitySeries = (samples: readonly EquitySample[]): SeriesPoint[] =>
  buildSeries(
    samples,
    (s) => parseTime(s.t),
    (s) => toNumber(s.equity),
  );
export const balanceSeries = (samples: readonly EquitySample[]): SeriesPoint[] =>
  buildSeries(
    samples,
    (s) => parseTime(s.t),
    (s) => toNumber(s.balance),
  );

/** Divides by the first finite non-zero value and multiplies by 100; unchanged when there is none. */
export function rebase(points: readonly SeriesPoint[]): SeriesPoint[] {
  const base = points.find((p) => Number.isFinite(p.value) && p.value !== 0)?.value;
  if (base === undefined) return points.map((p) => ({ ...p }));
  return points.map((p) => ({ time: p.time, value: (p.value / base) * 100 }));
}

/** (value − running peak) / peak × 100 while the peak is above 0, else 0. */
export function drawdownSeries(points: readonly SeriesPoint[]): SeriesPoint[] {
  let peak = -Infinity;
  return points.map((p) => {
    peak = Math.max(peak, p.value);
    return { time: p.time, value: peak > 0 ? ((p.value - peak) / peak) * 100 : 0 };
  });
}

/** The deepest drawdown as a positive percent; 0 for an empty curve. */
export function maxDrawdownPct(points: readonly SeriesPoint[]): number {
  let worst = 0;
  for (const p of drawdownSeries(points)) worst = Math.min(worst, p.value);
  return worst === 0 ? 0 : -worst;
}

const partOf = (v: unknown): number => {
  const n = toNumber(v);
  return Number.isNaN(n) ? 0 : n;
};

export const dealNet = (d: Deal): number =>
  partOf(d.profit) + partOf(d.commission) + partOf(d.swap) + partOf(d.fee);

export const isTradeDeal = (d: Deal): boolean => d.type === 'BUY' || d.type === 'SELL';
export const isClosingDeal = (d: Deal): boolean =>
  d.entry === 'OUT' || d.entry === 'INOUT' || d.entry === 'OUT_BY';

export function monthIndex(time: number): number {
  const d = new Date(time * 1000);
  return d.getUTCFullYear() * 12 + d.getUTCMonth();
}

function monthsFromEquity(points: readonly SeriesPoint[]): Map<number, number> {
  const out = new Map<number, number>();
  let start: number | null = null;
  let i = 0;
  while (i < points.length) {
    const month = monthIndex(points[i].time);
    const first = points[i].value;
    let end = first;
    while (i < points.length && monthIndex(points[i].time) === month) end = points[i++].value;
    const open = start ?? first;
    if (open !== 0) out.set(month, end / open - 1);
    start = end;
  }
  return out;
}

function monthsFromDeals(deals: readonly Deal[], deposit: number): Map<number, number> {
  const timed = deals
    .map((d) => ({ d, time: parseTime(d.time) }))
    .filter((x) => !Number.isNaN(x.time))
    .sort((a, b) => a.time - b.time || (a.d.ticket ?? 0) - (b.d.ticket ?? 0));
  let balance = deals.some((d) => d.type === 'BALANCE') ? 0 : deposit;
  const out = new Map<number, number>();
  let i = 0;
  while (i < timed.length) {
    const month = monthIndex(timed[i].time);
    let opening = balance;
    let tradeSum = 0;
    let traded = false;
    for (; i < timed.length && monthIndex(timed[i].time) === month; i++) {
      const d = timed[i].d;
      if (isTradeDeal(d)) {
        tradeSum += dealNet(d);
        traded = true;
      } else if (d.type === 'BALANCE') {
        balance += dealNet(d);
        if (!traded) opening += dealNet(d);
      }
    }
    if (traded) {
      if (opening > 0) out.set(month, tradeSum / opening);
      balance += tradeSum;
    }
  }
  return out;
}

/** Monthly returns from the equity curve when it has 2 points, else from the deals and the deposit. */
export function monthlyReturns(
  equity: readonly SeriesPoint[],
  deals: readonly Deal[],
  deposit: number,
): MonthlyRow[] {
  const months = equity.length >= 2 ? monthsFromEquity(equity) : monthsFromDeals(deals, deposit);
  const years = new Map<number, MonthlyRow>();
  for (const [index, ret] of months) {
    const year = Math.floor(index / 12);
    const row = years.get(year) ?? { year, months: new Array(12).fill(null), total: 0 };
    row.months[index % 12] = ret;
    years.set(year, row);
  }
  return [...years.values()]
    .sort((a, b) => a.year - b.year)
    .map((row) => ({
      ...row,
      total: row.months.reduce<number>((acc, r) => (r === null ? acc : acc * (1 + r)), 1) - 1,
    }));
}

export interface MagicRow {
  magic: number;
  closedTrades: number;
  net: number;
}

export function magicBreakdown(deals: readonly Deal[]): MagicRow[] {
  const groups = new Map<number, MagicRow>();
  for (const d of deals) {
    if (!isTradeDeal(d)) continue;
    const magic = d.magic ?? 0;
    const row = groups.get(magic) ?? { magic, closedTrades: 0, net: 0 };
    if (isClosingDeal(d)) row.closedTrades++;
    row.net += dealNet(d);
    groups.set(magic, row);
  }
  return [...groups.values()].sort((a, b) => a.magic - b.magic);
}

export interface Fan {
  x?: number[];
  [key: string]: number[] | undefined;
}

const FAN_STYLE: readonly { key: string; color: string; lineWidth: number; dashed: boolean }[] = [
  { key: 'p95', color: '#22c55e', lineWidth: 1, dashed: true },
  { key: 'p75', color: '#86efac', lineWidth: 1, dashed: false },
  { key: 'p50', color: '#60a5fa', lineWidth: 2, dashed: false },
  { key: 'p25', color: '#fca5a5', lineWidth: 1, dashed: false },
  { key: 'p5', color: '#ef4444', lineWidth: 1, dashed: true },
];

export function fanSeries(fan: Fan | null | undefined): ChartSeries[] {
  const x = fan?.x ?? [];
  const out: ChartSeries[] = [];
  for (const style of FAN_STYLE) {
    const values = fan?.[style.key] ?? [];
    const data: SeriesPoint[] = [];
    for (let i = 0; i < x.length && i < values.length; i++) {
      const time = x[i];
      const value = values[i];
      if (!Number.isFinite(time) || !Number.isFinite(value)) continue;
      if (data.length && time <= data[data.length - 1].time) continue;
      data.push({ time, value });
    }
    if (data.length)
      out.push({
        title: style.key.toUpperCase(),
        color: style.color,
        kind: 'line',
        lineWidth: style.lineWidth,
        dashed: style.dashed,
        data,
      });
  }
  return out;
}

export interface HistogramBins {
  points: SeriesPoint[];
  labels: string[];
}

export function histogramBins(counts: readonly number[], edges: readonly number[]): HistogramBins {
  const points: SeriesPoint[] = [];
  const labels: string[] = [];
  counts.forEach((count, i) => {
    points.push({ time: i, value: count });
    labels.push(
      edges[i + 1] === undefined
        ? String(i)
        : `${Math.round(edges[i] * 100)}–${Math.round(edges[i + 1] * 100)}%`,
    );
  });
  return { points, labels };
}

export interface Bar {
  left: number;
  width: number;
}

export interface TimelineSegment {
  index?: number;
  isFrom?: string;
  isTo?: string;
  oosFrom?: string;
  oosTo?: string;
  error?: string | null;
}

export interface TimelineRow {
  index: number | undefined;
  is: Bar | null;
  oos: Bar | null;
  failed: boolean;
}

export function walkForwardTimeline(segments: readonly TimelineSegment[]): TimelineRow[] {
  const times = segments
    .flatMap((s) => [s.isFrom, s.isTo, s.oosFrom, s.oosTo].map(parseTime))
    .filter((t) => !Number.isNaN(t));
  if (!times.length) return segments.map((s) => ({ index: s.index, is: null, oos: null, failed: !!s.error }));
  const min = Math.min(...times);
  const span = Math.max(...times) - min || 1;
  const bar = (from?: string, to?: string): Bar | null => {
    const a = parseTime(from);
    const b = parseTime(to);
    if (Number.isNaN(a) || Number.isNaN(b) || b < a) return null;
    return { left: ((a - min) / span) * 100, width: ((b - a) / span) * 100 };
  };
  return segments.map((s) => ({
    index: s.index,
    is: bar(s.isFrom, s.isTo),
    oos: bar(s.oosFrom, s.oosTo),
    failed: !!s.error,
  }));
}
